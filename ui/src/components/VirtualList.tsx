import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { rowOffsets, visibleRange } from "../lib/virtualRows";

/** Lists of up to this many rows are drawn whole. */
export const DRAW_WHOLE_UP_TO = 120;
/** How far beyond the visible part rows are drawn, in pixels, so a scroll finds them there. */
const OVERSCAN_PX = 600;

/** The nearest ancestor that scrolls vertically; null for the document. */
function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === "auto" || y === "scroll" || y === "overlay") return p;
  }
  return null;
}

/**
 * A `<ul>` that draws only the rows near the visible part of its scrolling
 * ancestor once it holds more than a few screens of them; spacers above and
 * below keep the scroll height. Rows may differ in height: each drawn row is
 * measured and remembered by its key, rows never drawn count as `estimate`.
 * `render` must give exactly one element (an `<li>`) per item.
 */
export function VirtualList<T>({
  items,
  keyOf,
  render,
  estimate,
  className,
}: {
  items: readonly T[];
  keyOf: (item: T) => string;
  render: (item: T) => ReactNode;
  /** Height of a row not yet measured, in pixels. */
  estimate: number;
  className?: string;
}) {
  const listRef = useRef<HTMLUListElement>(null);
  // The measured rows' heights by key.
  const [heights, setHeights] = useState<ReadonlyMap<string, number>>(
    () => new Map(),
  );
  // The part of the list in view, in pixels from its top.
  const [view, setView] = useState({ top: 0, bottom: 0 });
  const whole = items.length <= DRAW_WHOLE_UP_TO;

  const readView = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    const scroller = scrollParent(list);
    const listTop = list.getBoundingClientRect().top;
    const viewTop = scroller ? scroller.getBoundingClientRect().top : 0;
    const viewHeight = scroller ? scroller.clientHeight : window.innerHeight;
    const top = Math.round(viewTop - listTop);
    const bottom = top + viewHeight;
    setView((v) =>
      v.top === top && v.bottom === bottom ? v : { top, bottom },
    );
  }, []);

  useEffect(() => {
    if (whole) return;
    const list = listRef.current;
    if (!list) return;
    const scroller = scrollParent(list);
    const target: HTMLElement | Window = scroller ?? window;
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        readView();
      });
    };
    // A resized window shows more or fewer rows.
    const resized = new ResizeObserver(onScroll);
    resized.observe(scroller ?? document.documentElement);
    target.addEventListener("scroll", onScroll, { passive: true });
    window.addEventListener("resize", onScroll);
    readView();
    return () => {
      cancelAnimationFrame(frame);
      resized.disconnect();
      target.removeEventListener("scroll", onScroll);
      window.removeEventListener("resize", onScroll);
    };
  }, [whole, readView]);

  const keys = useMemo(
    () => (whole ? [] : items.map(keyOf)),
    [whole, items, keyOf],
  );
  const offsets = useMemo(
    () => rowOffsets(keys.map((k) => heights.get(k) ?? estimate)),
    [keys, heights, estimate],
  );
  const range = whole
    ? { start: 0, end: items.length }
    : visibleRange(offsets, view.top - OVERSCAN_PX, view.bottom + OVERSCAN_PX);

  // Remember the heights of the rows drawn; lay out again when one differs
  // from what the offsets above assumed.
  // Every drawn row is watched for its height: drawn first, wrapped anew by
  // a new width, or grown by an edit.
  const observer = useRef<ResizeObserver | null>(null);
  const watched = useRef(new Map<Element, string>());
  useLayoutEffect(() => {
    if (whole) return;
    const rows = watched.current;
    const watch = new ResizeObserver((entries) => {
      const measured: [string, number][] = [];
      for (const e of entries) {
        const key = rows.get(e.target);
        if (key !== undefined && e.target instanceof HTMLElement)
          measured.push([key, e.target.offsetHeight]);
      }
      setHeights((prev) =>
        measured.some(([k, h]) => prev.get(k) !== h)
          ? new Map([...prev, ...measured])
          : prev,
      );
    });
    observer.current = watch;
    return () => {
      watch.disconnect();
      rows.clear();
      observer.current = null;
    };
  }, [whole]);
  const { start } = range;
  useLayoutEffect(() => {
    const list = listRef.current;
    const watch = observer.current;
    if (!list || !watch) return;
    const rows = watched.current;
    const drawn = new Set<Element>();
    for (let i = 0; i < list.children.length; i++) {
      const row = list.children[i];
      drawn.add(row);
      if (!rows.has(row)) watch.observe(row);
      rows.set(row, keys[start + i]);
    }
    for (const row of [...rows.keys()]) {
      if (!drawn.has(row)) {
        watch.unobserve(row);
        rows.delete(row);
      }
    }
  });

  const total = whole ? 0 : offsets[offsets.length - 1];
  return (
    <ul
      ref={listRef}
      className={className}
      style={
        whole
          ? undefined
          : {
              paddingTop: offsets[range.start],
              paddingBottom: total - offsets[range.end],
            }
      }
    >
      {items.slice(range.start, range.end).map(render)}
    </ul>
  );
}
