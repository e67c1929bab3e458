// The event console's write path as its page holds it: the batches, the undo
// steps and the in-flight count of the competition logic's ConsoleWrites, as
// state the status line renders, with the two page hooks it needs: Ctrl+Z
// (or Cmd+Z) undoes outside text fields when no dialog is open, and leaving
// the page while a write is in flight asks first.
import { ConsoleWrites, undo_text, WRITE_FAILED, type BatchWriter, type WriteState } from '../../competition/console_writes';
import { say, type Said } from '../../competition/pools/texts';
import { translator } from '../../i18n';
import type { Json } from '../../log/entry';
import { listen_shortcuts } from '../../ui/actions/shortcut';
import { open_count } from '../../ui/modal_stack';

// Inputs of these types take no typing: their page undo is the console's.
const NOT_TEXT = new Set(['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit']);

/** Whether the element is a field with an undo of its own: text inputs, text areas, selection lists, editable content. */
export function is_text_field(element: Element | null): boolean {
  if (element === null) return false;
  if (element instanceof HTMLInputElement) return !NOT_TEXT.has(element.type);
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  return element instanceof HTMLElement && element.isContentEditable;
}

export class ConsoleWriteState {
  state = $state.raw<WriteState>({ inFlight: 0, failed: false, undo: null });
  readonly #writes: ConsoleWrites;

  /** `refresh` re-reads the page's view of the log. */
  constructor(session: BatchWriter, refresh: () => void) {
    this.#writes = new ConsoleWrites(session, { refresh, report: (s) => (this.state = s) });
  }

  /** The console's one write path; `skipUndo` for auto-assign moves and derived events. */
  write(pairs: [string, Json][], skipUndo = false): Promise<void> {
    return this.#writes.write_batch(pairs, skipUndo);
  }

  undo(): Promise<void> {
    return this.#writes.undo();
  }

  /** "Undo the last tableau score", or null with nothing to undo. */
  get undo_label(): Said | null {
    return this.state.undo === null ? null : undo_text(this.state.undo);
  }

  /** The two sentences of a write that could not be stored, or null. */
  get failure(): string[] | null {
    return this.state.failed ? WRITE_FAILED.map((s) => say(translator(), s)) : null;
  }

  /** Installs the undo shortcut and the prompt before leaving; returns the remover. */
  attach(view: Window): () => void {
    const stop = listen_shortcuts(view, [
      {
        key: 'z',
        handler: (event) => {
          if (event.shiftKey || event.defaultPrevented || open_count() > 0 || is_text_field(view.document.activeElement)) return;
          event.preventDefault();
          void this.undo();
        },
      },
    ]);
    const leaving = (event: BeforeUnloadEvent) => {
      if (this.state.inFlight === 0) return;
      event.preventDefault();
      // Older engines ask only when a return value is set.
      event.returnValue = '';
    };
    view.addEventListener('beforeunload', leaving);
    return () => {
      stop();
      view.removeEventListener('beforeunload', leaving);
    };
  }
}
