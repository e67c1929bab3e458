// Offering a text to the user as a downloaded file, in a browser. Object URLs
// work on plain-http LAN pages too, unlike the secure-context file APIs.

/** Starts the download of `text` as the file `name` of MIME type `type`; nothing without a document. */
export function offer_download(name: string, type: string, text: string): void {
  if (typeof document === 'undefined' || typeof URL.createObjectURL !== 'function') return;
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.rel = 'noopener';
  document.body.append(link);
  link.click();
  link.remove();
  // The browser has taken the file by the time the click returns; later is safe.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
