import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useScrollRegion } from "./useScrollRegion";

/** jsdom lays nothing out: each box's sizes come from its data attributes. */
function sized(
  name: "scrollHeight" | "clientHeight" | "scrollWidth" | "clientWidth",
) {
  return vi
    .spyOn(HTMLElement.prototype, name, "get")
    .mockImplementation(function (this: HTMLElement) {
      return Number(this.dataset[name.toLowerCase()] ?? 0);
    });
}

function Box({ lines, wide = false }: { lines: number; wide?: boolean }) {
  const region = useScrollRegion<HTMLDivElement>("探测记录");
  return (
    <div
      {...region}
      data-testid="box"
      data-clientheight={100}
      data-scrollheight={lines * 20}
      data-clientwidth={300}
      data-scrollwidth={wide ? 900 : 300}
    >
      {Array.from({ length: lines }, (_, i) => (
        <p key={i}>第 {i + 1} 行</p>
      ))}
    </div>
  );
}

afterEach(() => vi.restoreAllMocks());

describe("useScrollRegion", () => {
  it.each([
    { name: "content that fits", lines: 5, wide: false, stop: false },
    { name: "content taller than the box", lines: 30, wide: false, stop: true },
    { name: "content wider than the box", lines: 2, wide: true, stop: true },
  ])("$name: a named Tab stop $stop", ({ lines, wide, stop }) => {
    for (const n of [
      "scrollHeight",
      "clientHeight",
      "scrollWidth",
      "clientWidth",
    ] as const)
      sized(n);
    render(<Box lines={lines} wide={wide} />);
    const box = screen.getByTestId("box");
    if (stop) {
      expect(box).toHaveAttribute("tabindex", "0");
      expect(screen.getByRole("region", { name: "探测记录" })).toBe(box);
    } else {
      expect(box).not.toHaveAttribute("tabindex");
      expect(screen.queryByRole("region")).toBeNull();
    }
  });

  it("becomes a Tab stop when its content grows past the box", async () => {
    for (const n of [
      "scrollHeight",
      "clientHeight",
      "scrollWidth",
      "clientWidth",
    ] as const)
      sized(n);
    const { rerender } = render(<Box lines={3} />);
    expect(screen.getByTestId("box")).not.toHaveAttribute("tabindex");
    await act(async () => rerender(<Box lines={40} />));
    expect(
      await screen.findByRole("region", { name: "探测记录" }),
    ).toHaveAttribute("tabindex", "0");
  });

  it("with a size observer, measures where it reports, and watches the children a change brings", async () => {
    const sizes = [
      sized("scrollHeight"),
      sized("clientHeight"),
      sized("scrollWidth"),
      sized("clientWidth"),
    ];
    // A stand-in observer: the test delivers its reports, as the browser
    // does once a frame is laid out.
    const observers: { report: () => void; watched: Set<Element> }[] = [];
    class FakeObserver {
      watched = new Set<Element>();
      constructor(private readonly cb: () => void) {
        observers.push({ report: () => this.cb(), watched: this.watched });
      }
      observe(el: Element) {
        this.watched.add(el);
      }
      unobserve(el: Element) {
        this.watched.delete(el);
      }
      disconnect() {
        this.watched.clear();
      }
    }
    vi.stubGlobal("ResizeObserver", FakeObserver);
    try {
      const { rerender } = render(<Box lines={30} />);
      const box = screen.getByTestId("box");
      // Nothing is read from the layout before the observer reports.
      for (const spy of sizes) expect(spy).not.toHaveBeenCalled();
      expect(box).not.toHaveAttribute("tabindex");
      expect(observers).toHaveLength(1);
      expect(observers[0].watched.has(box)).toBe(true);
      act(() => observers[0].report());
      expect(box).toHaveAttribute("tabindex", "0");
      // A row added is watched as well (its report measures the box again).
      await act(async () => rerender(<Box lines={31} />));
      await vi.waitFor(() =>
        expect(observers[0].watched.has(box.lastElementChild!)).toBe(true),
      );
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
