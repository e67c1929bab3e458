// The shell registers its sign-in dialog here so that views can open it.

let opener: (() => void) | null = null;

export function provide_sign_in(open: (() => void) | null): void {
  opener = open;
}
export const sign_in_dialog_available = (): boolean => opener !== null;
export function open_sign_in(): void {
  opener?.();
}
