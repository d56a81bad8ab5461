import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type ReactNode,
} from "react";
import { rowOffsets, visibleRange } from "../lib/virtualRows";
import { tabbables } from "./dialogStack";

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

/** Whether `el` is drawn: not within a hidden tab. */
function shown(el: HTMLElement): boolean {
  return el.closest("[hidden]") === null;
}

/** The top of the part of the page seen in `scroller` (null: the document). */
function viewTopOf(scroller: HTMLElement | null): number {
  return scroller ? scroller.getBoundingClientRect().top : 0;
}

/** The first drawn row seen in the view, and how far below the view's top it starts. */
function firstInView(
  list: HTMLElement,
  scroller: HTMLElement | null,
  drawnKeys: readonly (string | null)[],
): { key: string; top: number } | null {
  const viewTop = viewTopOf(scroller);
  for (let i = 0; i < list.children.length; i++) {
    const key = drawnKeys[i];
    if (key === null || key === undefined) continue;
    const box = list.children[i].getBoundingClientRect();
    if (box.bottom > viewTop) return { key, top: box.top - viewTop };
  }
  return null;
}

/**
 * Runs `note` once the next frame has been drawn, when the page is laid out
 * anyway; returns its cancelling.
 */
function afterFrame(note: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(note, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/**
 * A `<ul>` that draws only the rows near the visible part of its scrolling
 * ancestor once it holds more than a few screens of them; spacers above and
 * below keep the scroll height. Rows may differ in height: each drawn row is
 * measured and remembered by its key, rows never drawn count as `estimate`.
 * `render` must give exactly one element (an `<li>`) per item.
 *
 * With `table`, the rows are a `<tbody>`'s `<tr>`s (a row group takes no
 * padding, so the spacers are rows spanning its `columns`); the table
 * should lay its columns out from its head (`table-layout: fixed`), or the
 * columns would change width as other rows come into view.
 */
export function VirtualList<T>({
  items,
  keyOf,
  render,
  estimate,
  className,
  table,
}: {
  items: readonly T[];
  keyOf: (item: T) => string;
  render: (item: T) => ReactNode;
  /** Height of a row not yet measured, in pixels. */
  estimate: number;
  className?: string;
  table?: { columns: number };
}) {
  const listRef = useRef<HTMLElement | null>(null);
  const setList = useCallback((el: HTMLElement | null) => {
    listRef.current = el;
  }, []);
  // The keys of the rows as last drawn, and the user's place among them
  // (see below).
  const drawnRef = useRef<(string | null)[]>([]);
  const place = useRef<{ key: string; top: number } | null>(null);
  // The measured rows' heights by key.
  const [heights, setHeights] = useState<ReadonlyMap<string, number>>(
    () => new Map(),
  );
  // The part of the list in view, in pixels from its top.
  const [view, setView] = useState({ top: 0, bottom: 0 });
  const whole = items.length <= DRAW_WHOLE_UP_TO;
  // The list's scrolling ancestor, looked up once: each lookup reads the
  // computed style of every ancestor, which after a change (a dialog that
  // makes the page inert) restyles the whole page before the frame would.
  const scrollerRef = useRef<{ of: HTMLElement; is: HTMLElement | null }>(null);
  const scrollerOf = useCallback((list: HTMLElement) => {
    if (scrollerRef.current?.of !== list)
      scrollerRef.current = { of: list, is: scrollParent(list) };
    return scrollerRef.current.is;
  }, []);

  const readView = useCallback(() => {
    const list = listRef.current;
    // A list in a hidden tab keeps the part it had in view, to show it
    // again as it was.
    if (!list || !shown(list)) return;
    const scroller = scrollerOf(list);
    const listTop = list.getBoundingClientRect().top;
    const viewTop = scroller ? scroller.getBoundingClientRect().top : 0;
    const viewHeight = scroller ? scroller.clientHeight : window.innerHeight;
    const top = Math.round(viewTop - listTop);
    const bottom = top + viewHeight;
    setView((v) =>
      v.top === top && v.bottom === bottom ? v : { top, bottom },
    );
  }, [scrollerOf]);

  useEffect(() => {
    if (whole) return;
    const list = listRef.current;
    if (!list) return;
    let detach = () => {};
    // Set up once the first frame is drawn, when the page is laid out
    // anyway: finding the scrolling ancestor reads the computed style of
    // every ancestor, and the part in view is read from the layout; done at
    // once, before that frame, both would lay the page out an extra time
    // (and restyle all of it after a dialog opened and made it inert).
    // Until then the rows near the list's top are drawn.
    const cancel = afterFrame(() => {
      const scroller = scrollerOf(list);
      const target: HTMLElement | Window = scroller ?? window;
      let frame = 0;
      const onScroll = () => {
        if (!shown(list)) return;
        place.current = firstInView(list, scroller, drawnRef.current);
        if (frame) return;
        frame = requestAnimationFrame(() => {
          frame = 0;
          readView();
        });
      };
      // A resized window shows more or fewer rows, and a list shown again
      // (a tab gone back to) is seen from where it now stands.
      const resized = new ResizeObserver(onScroll);
      resized.observe(scroller ?? document.documentElement);
      resized.observe(list);
      target.addEventListener("scroll", onScroll, { passive: true });
      window.addEventListener("resize", onScroll);
      readView();
      detach = () => {
        cancelAnimationFrame(frame);
        resized.disconnect();
        target.removeEventListener("scroll", onScroll);
        window.removeEventListener("resize", onScroll);
      };
    });
    return () => {
      cancel();
      detach();
    };
  }, [whole, readView, scrollerOf]);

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

  // The row that holds the focus stays drawn when it is scrolled far away
  // (PageDown on one of its buttons): taking it out would drop the focus to
  // the page and lose the user's place. It is drawn where it belongs, a
  // spacer between it and the rows in view.
  const [focusKey, setFocusKey] = useState<string | null>(null);
  const kept = whole || focusKey === null ? -1 : keys.indexOf(focusKey);
  const before = kept >= 0 && kept < range.start ? kept : -1;
  const after = kept >= range.end ? kept : -1;
  // The keys of the drawn elements in order; null for a spacer.
  const edge = table ? [null] : [];
  const drawnKeys: (string | null)[] = whole
    ? []
    : [
        ...edge,
        ...(before >= 0 ? [keys[before], null] : []),
        ...keys.slice(range.start, range.end),
        ...(after >= 0 ? [null, keys[after]] : []),
        ...edge,
      ];
  const rowKeyOf = (target: EventTarget | null): string | null => {
    const list = listRef.current;
    if (!list || !(target instanceof Node)) return null;
    let row: Node | null = target;
    while (row && row.parentNode !== list) row = row.parentNode;
    if (!row) return null;
    return drawnKeys[Array.prototype.indexOf.call(list.children, row)] ?? null;
  };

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
      // Rows hidden with their tab have no height to remember.
      const list = listRef.current;
      if (!list || !shown(list)) return;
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
  useLayoutEffect(() => {
    const list = listRef.current;
    const watch = observer.current;
    if (!list || !watch) return;
    const rows = watched.current;
    const drawn = new Set<Element>();
    for (let i = 0; i < list.children.length; i++) {
      const row = list.children[i];
      const key = drawnKeys[i];
      if (key === null || key === undefined) continue;
      drawn.add(row);
      if (!rows.has(row)) watch.observe(row);
      rows.set(row, key);
    }
    for (const row of [...rows.keys()]) {
      if (!drawn.has(row)) {
        watch.unobserve(row);
        rows.delete(row);
      }
    }
  });

  // The user's place: the first row in view and where it stands in the
  // view, noted at each scroll and after each drawing. When a refresh adds
  // or takes out rows above it, the list scrolls by as much, so that the
  // rows in view stay where they were. After a drawing the place is noted
  // once its frame is laid out: read at once, it would lay the page out
  // once more for every drawing.
  const shownItems = useRef(items);
  const noting = useRef<(() => void) | null>(null);
  useLayoutEffect(() => {
    const list = listRef.current;
    drawnRef.current = drawnKeys;
    const refreshed = shownItems.current !== items;
    shownItems.current = items;
    if (whole || !list) return;
    const was = place.current;
    const i = was && refreshed ? drawnKeys.indexOf(was.key) : -1;
    const row = i >= 0 ? list.children[i] : undefined;
    if (was && row) {
      const shift =
        row.getBoundingClientRect().top - viewTopOf(scrollerOf(list)) - was.top;
      if (Math.abs(shift) >= 1) {
        const scroller = scrollerOf(list);
        if (scroller) scroller.scrollTop += shift;
        else window.scrollBy(0, shift);
      }
    }
    noting.current?.();
    noting.current = afterFrame(() => {
      noting.current = null;
      if (list.isConnected && shown(list))
        place.current = firstInView(list, scrollerOf(list), drawnRef.current);
    });
  });
  useEffect(
    () => () => {
      noting.current?.();
      noting.current = null;
    },
    [],
  );

  // The row kept drawn for the focus far from the view went (a refresh
  // without it) and took the focus with it: the user's place is the part of
  // the list in view, so the focus goes to the first row whole there,
  // without scrolling — not to a row drawn beyond the view, which the
  // browser would scroll to. (A row that goes from the view itself leaves
  // the focus to the page's rule: the next row.)
  const keptAway = useRef<string | null>(null);
  useLayoutEffect(() => {
    const gone = keptAway.current;
    keptAway.current = before >= 0 || after >= 0 ? focusKey : null;
    if (gone === null || keys.includes(gone)) return;
    const list = listRef.current;
    const now = document.activeElement;
    if (!list || (now && now !== document.body)) return;
    const viewTop = viewTopOf(scrollerOf(list));
    for (const row of list.children) {
      if (row.getAttribute("aria-hidden") === "true") continue;
      // A row cut by the view's top is passed over: the focus would be
      // half hidden.
      if (row.getBoundingClientRect().top < viewTop) continue;
      const first = row instanceof HTMLElement ? tabbables(row)[0] : undefined;
      if (first) {
        first.focus({ preventScroll: true });
        return;
      }
    }
  });

  const total = whole ? 0 : offsets[offsets.length - 1];
  const first = before >= 0 ? before : range.start;
  const last = after >= 0 ? after + 1 : range.end;
  const spacer = (key: string, height: number) =>
    table ? (
      <tr aria-hidden key={key}>
        <td colSpan={table.columns} style={{ height, padding: 0 }} />
      </tr>
    ) : (
      <li aria-hidden key={key} style={{ height }} />
    );
  // One array, so that a kept row keeps its element (and its focus) as it
  // comes back among the rows in view.
  const drawn = [
    ...(table && !whole ? [spacer("kv-spacer-top", offsets[first])] : []),
    ...(before >= 0
      ? [
          render(items[before]),
          spacer("kv-spacer-above", offsets[range.start] - offsets[before + 1]),
        ]
      : []),
    ...items.slice(range.start, range.end).map(render),
    ...(after >= 0
      ? [
          spacer("kv-spacer-below", offsets[after] - offsets[range.end]),
          render(items[after]),
        ]
      : []),
    ...(table && !whole
      ? [spacer("kv-spacer-bottom", total - offsets[last])]
      : []),
  ];
  const onFocus = whole
    ? undefined
    : (e: FocusEvent) => {
        const key = rowKeyOf(e.target);
        if (key !== null) setFocusKey(key);
      };
  const onBlur = whole
    ? undefined
    : (e: FocusEvent) => {
        // Left for another control of the page; a focus that drops to the
        // page (a click beside) keeps its row, harmlessly.
        if (e.relatedTarget && !rowKeyOf(e.relatedTarget)) setFocusKey(null);
      };
  if (table)
    return (
      <tbody
        ref={setList}
        className={className}
        onFocus={onFocus}
        onBlur={onBlur}
      >
        {drawn}
      </tbody>
    );
  return (
    <ul
      ref={setList}
      // Drawn without markers, a list is a list to WebKit only when it says so.
      role="list"
      className={className}
      onFocus={onFocus}
      onBlur={onBlur}
      style={
        whole
          ? undefined
          : {
              paddingTop: offsets[first],
              paddingBottom: total - offsets[last],
            }
      }
    >
      {drawn}
    </ul>
  );
}
