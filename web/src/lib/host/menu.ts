// Answers to the desktop shell's menu actions; the root layout installs it
// with on_menu_action and supplies what each action needs.
import { desktop_open_strip_window } from './desktop_commands';
import { vault_export_diagnostics } from './vault_commands';

export interface MenuActions {
  open_settings(): void;
  /** Opens the settings and starts an update check at once. */
  check_updates(): void;
  /** The end of a tray backup; the layout sends `vanto-changed`. */
  backup_done(): void;
  /** The competition in the address, else the LAN one, else the last opened one (with its name when known). */
  target_competition(): { id: string; name?: string | null } | null;
}

/** The strip window's title: the competition's name, " · " and the product word. */
export const strip_window_title = (name?: string | null): string => (name ? `${name} · vanto` : 'vanto');

export function menu_action_handler(actions: MenuActions): (action: string) => void {
  return (action) => {
    switch (action) {
      case 'settings':
        actions.open_settings();
        return;
      case 'check-updates':
        actions.check_updates();
        return;
      case 'export-diagnostics':
        void vault_export_diagnostics().catch(() => {});
        return;
      case 'backup-done':
        actions.backup_done();
        return;
      case 'open-stripview': {
        const target = actions.target_competition();
        if (target === null) return;
        void desktop_open_strip_window(`/pistes/${target.id}?direct=1`, strip_window_title(target.name)).catch(() => {});
        return;
      }
      default:
      // Unknown actions are ignored.
    }
  };
}
