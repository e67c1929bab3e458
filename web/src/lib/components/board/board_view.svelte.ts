// What the board keeps while shown: the page it is on and its turning, the
// control bar of the kiosk look, fullscreen, the standby clock and the
// screen wake lock (absent on a plain-http LAN page: the board runs without).
import { BAR_SHOWN_MS, CLOCK_MS, TURN_MS, clock_text } from './board_options';

type WakeLockLike = { release(): Promise<void> };

export class BoardView {
  page = $state(0);
  paused = $state(false);
  barShown = $state(false);
  fullscreen = $state(false);
  clock = $state(clock_text(new Date()));
  #pages = 1;
  #cleanups: (() => void)[] = [];
  #barTimer: ReturnType<typeof setTimeout> | null = null;
  #lock: WakeLockLike | null = null;

  constructor() {
    this.paused = typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
  }

  /** Starts the timers and the wake lock; returns the stop. */
  start(): () => void {
    const turn = setInterval(() => {
      if (!this.paused && this.#pages > 1 && document.visibilityState === 'visible') this.page = (this.page + 1) % this.#pages;
    }, TURN_MS);
    const tick = setInterval(() => (this.clock = clock_text(new Date())), CLOCK_MS);
    const visibility = () => {
      if (document.visibilityState === 'visible') void this.#wake();
    };
    const screen = () => (this.fullscreen = document.fullscreenElement != null);
    document.addEventListener('visibilitychange', visibility);
    document.addEventListener('fullscreenchange', screen);
    void this.#wake();
    this.#cleanups.push(
      () => clearInterval(turn),
      () => clearInterval(tick),
      () => document.removeEventListener('visibilitychange', visibility),
      () => document.removeEventListener('fullscreenchange', screen),
      () => void this.#lock?.release().catch(() => {}),
      () => this.#barTimer !== null && clearTimeout(this.#barTimer),
    );
    return () => this.#cleanups.splice(0).forEach((fn) => fn());
  }

  async #wake(): Promise<void> {
    const wakeLock = (navigator as { wakeLock?: { request(kind: 'screen'): Promise<WakeLockLike> } }).wakeLock;
    if (wakeLock === undefined) return;
    try {
      this.#lock = await wakeLock.request('screen');
    } catch {
      // Refused (battery saver, hidden page): the board still shows.
    }
  }

  set pages(count: number) {
    this.#pages = count;
    if (this.page >= count) this.page = 0;
  }

  step(by: number): void {
    this.page = (this.page + by + this.#pages) % this.#pages;
  }

  /** A pointer press or movement shows the kiosk bar for a while. */
  poke(): void {
    this.barShown = true;
    if (this.#barTimer !== null) clearTimeout(this.#barTimer);
    this.#barTimer = setTimeout(() => (this.barShown = false), BAR_SHOWN_MS);
  }

  toggle_fullscreen(element: HTMLElement): void {
    if (document.fullscreenElement != null) void document.exitFullscreen?.().catch(() => {});
    else void element.requestFullscreen?.().catch(() => {});
  }
}
