// One link call at a time from a panel: its buttons stay disabled while it runs.
export class Busy {
  running = $state(false);

  async run(work: () => Promise<unknown>): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      await work();
    } finally {
      this.running = false;
    }
  }
}
