// The share box: the public address of the live page or the entry page, the
// message, and the share links of the messaging and social sites.

export type ShareKind = 'live' | 'entries';

export const public_address = (base: string, origin: string, slug: string, kind: ShareKind): string =>
  `${base || origin}/live/${encodeURIComponent(slug)}${kind === 'entries' ? '/enter' : ''}`;

/** The message's key; its values are the name, the details (" (date line)") and the address. */
export const MESSAGE_KEYS: Record<ShareKind, string> = { live: 'share_message_live', entries: 'share_message_entries' };
export const SUBJECT_KEYS: Record<ShareKind, string> = { live: 'share_subject_live', entries: 'share_subject_entries' };

export interface ShareLinks {
  whatsapp: string;
  email: string;
  facebook: string;
  story: string;
}

export function share_links(address: string, message: string, subject: string): ShareLinks {
  return {
    whatsapp: `https://wa.me/?text=${encodeURIComponent(message)}`,
    email: `mailto:?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(message)}`,
    facebook: `https://www.facebook.com/sharer/sharer.php?u=${encodeURIComponent(address)}`,
    story: `${address}/card.png?format=story&download=1`,
  };
}

export const qr_file_name = (slug: string, kind: ShareKind): string => `${slug || 'competition'}-${kind}-qr.svg`;
