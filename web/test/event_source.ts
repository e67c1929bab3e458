// A small server-sent-events client for Node tests (Node 18 and 20 have none).
type Handler = (event: { data?: unknown }) => void;

export class NodeEventSource {
  #handlers = new Map<string, Handler[]>();
  #abort = new AbortController();
  constructor(readonly url: string) {
    void this.#read();
  }

  addEventListener(name: string, fn: Handler): void {
    this.#handlers.set(name, [...(this.#handlers.get(name) ?? []), fn]);
  }

  close(): void {
    this.#abort.abort();
  }

  async #read(): Promise<void> {
    try {
      const response = await fetch(this.url, { signal: this.#abort.signal, headers: { accept: 'text/event-stream' } });
      if (!response.ok || response.body === null) return;
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      let buffer = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        buffer += decoder.decode(value, { stream: true }).replace(/\r\n/g, '\n');
        let end: number;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          let name = 'message';
          const data: string[] = [];
          for (const line of block.split('\n')) {
            if (line.startsWith('event:')) name = line.slice(6).trim();
            else if (line.startsWith('data:')) data.push(line.slice(5).replace(/^ /, ''));
          }
          if (data.length === 0 && name === 'message') continue;
          for (const fn of this.#handlers.get(name) ?? []) fn({ data: data.join('\n') });
        }
      }
    } catch {
      // Closed or dropped.
    }
  }
}
