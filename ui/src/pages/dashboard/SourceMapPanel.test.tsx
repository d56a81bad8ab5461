import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, expect, it } from "vitest";
import { mockBackend } from "../../test/backend";
import { sizeCharts } from "../../test/charts";
import { SourceMapPanel } from "./SourceMapPanel";
import sourceMap from "../../../../tests/golden/commands/get_source_map.json";
import emptyMap from "../../../../tests/golden/commands/get_source_map.empty.json";
import topCited from "../../../../tests/golden/commands/top_cited_urls.json";

let restore = () => {};
beforeEach(() => {
  restore = sizeCharts();
});
afterEach(() => restore());

it("shows the back end's recorded source map and a domain's cited links", async () => {
  const backend = mockBackend();
  backend.handle("get_source_map", () => sourceMap);
  backend.handle("top_cited_urls", () => topCited);
  render(<SourceMapPanel projectId="p1" />);
  const map = await screen.findByTestId("source-map");
  expect(map).toHaveTextContent("共 24 次引用");
  expect(map).toHaveTextContent("我方 brand.example：8 次（33.3%）");
  expect(map).toHaveTextContent("Rival rival.example：8 次（33.3%）");
  // The most cited domains, whose they are, and on how many platforms.
  const top = within(map)
    .getByText("被引最多的域名")
    .parentElement!.querySelectorAll("li");
  expect([...top].map((li) => li.textContent)).toEqual([
    "1brand.example我方82/2",
    "2rival.exampleRival82/2",
    "3zhihu.com82/2",
  ]);
  // A domain of a category opens its cited links, and only its own.
  await userEvent.click(
    within(map).getByRole("button", { name: /UGC 与社媒/ }),
  );
  await userEvent.click(
    within(map).getByRole("button", { name: /^zhihu.com ·/ }),
  );
  expect(
    await within(map).findByText("https://www.zhihu.com/question/1"),
  ).toBeInTheDocument();
  expect(within(map).queryByText("https://brand.example/about")).toBeNull();
});

it("shows the empty text for a project whose answers cite nothing", async () => {
  const backend = mockBackend();
  backend.handle("get_source_map", () => emptyMap);
  render(<SourceMapPanel projectId="p1" />);
  expect(
    await screen.findByText(
      "还没有引用数据——AI 回答引用了哪些网站，探测完成后这里会给出完整地图",
    ),
  ).toBeInTheDocument();
});
