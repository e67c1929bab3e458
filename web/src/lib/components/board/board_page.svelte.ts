// The board route's data while open: from the strip-view window's cache on
// the desktop, else the LAN server's stream and feed.
import type { PisteBoardRecord } from '../../competition/piste_board';
import { stripview_get_pistes } from '../../host/desktop_commands';
import { on_stripview_navigate, on_stripview_pistes } from '../../host/host_events';
import { follow_board_feed } from './board_feed';
import { strip_navigation, strip_payload, type BoardFeed, type BoardSource } from './board_options';

export class BoardData {
  title = $state('');
  pistes: PisteBoardRecord[] = $state.raw([]);
  reconnecting = $state(false);

  #apply(feed: BoardFeed | null) {
    if (feed === null) return;
    this.title = feed.title;
    this.pistes = feed.pistes;
  }

  /** Follows the source until the returned function is called; `navigate` moves a strip-view window. */
  follow(competitionId: string, source: BoardSource, navigate: (path: string) => void): () => void {
    this.title = '';
    this.pistes = [];
    this.reconnecting = false;
    if (source.mode === 'direct') {
      let closed = false;
      void stripview_get_pistes(competitionId).then((reply) => {
        if (!closed) this.#apply(strip_payload(reply, competitionId));
      });
      const offPistes = on_stripview_pistes((payload) => this.#apply(strip_payload(payload, competitionId)));
      const offNavigate = on_stripview_navigate((path) => {
        if (strip_navigation(path)) navigate(path);
      });
      return () => {
        closed = true;
        offPistes();
        offNavigate();
      };
    }
    return follow_board_feed(
      source.feedUrl,
      source.streamUrl,
      {
        fetch: (url, init) => fetch(url, init),
        EventSource: typeof EventSource === 'function' ? EventSource : undefined,
        visible: () => document.visibilityState === 'visible',
        setInterval: (fn, ms) => setInterval(fn, ms),
        clearInterval: (timer) => clearInterval(timer as ReturnType<typeof setInterval>),
      },
      (state) => {
        this.#apply(state.feed);
        this.reconnecting = state.reconnecting;
      },
    );
  }
}
