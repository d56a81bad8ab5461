import type { EventCallback, Unlisten } from "./types";

/** Subscribers by event name, shared by the transports. */
export class ListenerRegistry {
  private readonly byName = new Map<string, Set<EventCallback>>();

  add(
    event: string,
    cb: EventCallback,
  ): { unlisten: Unlisten; first: boolean } {
    let set = this.byName.get(event);
    const first = !set;
    if (!set) {
      set = new Set();
      this.byName.set(event, set);
    }
    set.add(cb);
    return {
      first,
      unlisten: () => {
        set.delete(cb);
      },
    };
  }

  emit(event: string, payload: unknown): void {
    const set = this.byName.get(event);
    if (!set) return;
    // A listener that throws must not keep the others from hearing the event.
    for (const cb of [...set]) {
      try {
        cb({ event, payload });
      } catch (err) {
        console.error(`[bridge] listener of ${event} failed`, err);
      }
    }
  }
}
