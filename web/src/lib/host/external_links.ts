// Links to other origins open in the system browser on the desktop.
import { is_desktop } from './bridge';
import { open_url } from './desktop_commands';

/** The URL to open in the system browser instead of following the link, or null to follow it. */
export function external_link(href: string, pageOrigin: string): string | null {
  try {
    const url = new URL(href, pageOrigin);
    return url.origin !== pageOrigin ? url.href : null;
  } catch {
    return null;
  }
}

/** On the desktop, a click on a link to another origin opens the system browser instead. */
export function handle_link_click(event: { preventDefault(): void; target: unknown }, pageOrigin: string): boolean {
  if (!is_desktop()) return false;
  const anchor = (event.target as { closest?: (s: string) => { href?: string } | null } | null)?.closest?.('a[href]');
  const href = anchor?.href;
  if (typeof href !== 'string') return false;
  const url = external_link(href, pageOrigin);
  if (url === null) return false;
  event.preventDefault();
  void open_url(url).catch(() => {});
  return true;
}
