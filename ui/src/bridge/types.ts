/** A JSON object of camelCase arguments, as the back end's commands read them. */
export type InvokeArgs = Record<string, unknown>;

/** What a listener receives: the event's name and the JSON the back end emitted. */
export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventCallback<T = unknown> = (event: BridgeEvent<T>) => void;
export type Unlisten = () => void;

/**
 * One way of reaching the back end. Every transport gives the page the same
 * calling convention: a command resolves with its JSON result or rejects with
 * the error text (a plain string), and events arrive by name.
 */
export interface Transport {
  readonly kind: "native" | "devserver" | "mock";
  invoke(cmd: string, args: InvokeArgs): Promise<unknown>;
  listen(event: string, cb: EventCallback): Promise<Unlisten>;
}
