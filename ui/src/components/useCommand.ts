import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../lib/messages";

export interface Loaded<T> {
  data: T | null;
  loading: boolean;
  /** The failure text when the last load failed, else "". */
  error: string;
  reload: () => void;
  /** The number of the load that gave `data` (loads are numbered from 1 as they start; 0: none yet). */
  version: number;
  /**
   * The number of the latest load started so far: data of a higher number
   * was read after this call, so it reflects every change finished before it.
   */
  started: () => number;
}

interface State<T> {
  data: T | null;
  loading: boolean;
  error: string;
  version: number;
}

/**
 * Loads a command's result whenever one of `deps` changes (the active
 * project, the probe store's dataVersion, a panel's reload counter). An
 * answer that arrives after a newer load started is dropped. `shown` is
 * what a page already holds for the same deps (its last answer, kept): it
 * is shown while the first load reads the command again, and replaced by
 * that load's answer.
 */
export function useCommand<T>(
  load: () => Promise<T>,
  deps: readonly (string | number | boolean | null | undefined)[],
  enabled = true,
  shown: T | null = null,
): Loaded<T> {
  const [state, setState] = useState<State<T>>({
    data: shown,
    loading: enabled,
    error: "",
    version: 0,
  });
  const [tick, setTick] = useState(0);
  const generation = useRef(0);
  const loader = useRef(load);
  useEffect(() => {
    loader.current = load;
  });
  const key = JSON.stringify(deps);

  useEffect(() => {
    if (!enabled) return;
    const mine = ++generation.current;
    const current = () => mine === generation.current;
    void Promise.resolve()
      .then(() => {
        if (current()) setState((s) => ({ ...s, loading: true }));
        return loader.current();
      })
      .then(
        (data) => {
          if (current())
            setState({ data, error: "", loading: false, version: mine });
        },
        (err: unknown) => {
          if (current())
            setState((s) => ({
              ...s,
              error: errorText(err),
              loading: false,
            }));
        },
      );
  }, [key, tick, enabled]);

  const reload = useCallback(() => setTick((t) => t + 1), []);
  const started = useCallback(() => generation.current, []);
  return { ...state, reload, started };
}
