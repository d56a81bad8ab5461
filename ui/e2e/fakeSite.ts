import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";

export const BRAND = "示例品牌";
/** The brand's public address; the devserver sends it to the fake site. */
export const SITE = "https://www.example-brand.com";
/** The domain the verification file is fetched from: no "www.". */
export const SITE_DOMAIN = "example-brand.com";
/** The public origins to pass as `--site-origin ORIGIN=URL`. */
export const SITE_ORIGINS = [
  SITE,
  `https://${SITE_DOMAIN}`,
  // The verification tries http after https; it must not leave loopback.
  `http://${SITE_DOMAIN}`,
];
/** The pages the home page links to, in its order. */
export const LINKED_PAGES = ["/about", "/products", "/products/old", "/faq"];

interface Resource {
  body: string;
  type: string;
}

export interface FakeSite {
  /** The loopback origin that serves every public origin of the site. */
  origin: string;
  /** The paths asked for, in order. */
  requests: string[];
  /** Serves `body` at `path` from now on. */
  put(path: string, body: string, type?: string): void;
  /** Answers 404 at `path` from now on. */
  remove(path: string): void;
  /** Requests for `path` get no answer until `release`. */
  hold(path: string): void;
  release(): void;
  stop(): Promise<void>;
}

/**
 * The brand's home page: a title with the brand, OpenGraph and Organization
 * data, headings, lists, figures, the current year and contact details, but
 * no meta description. `viewport` adds the mobile viewport declaration.
 */
export function brandHome({ viewport }: { viewport: boolean }): string {
  const year = new Date().getFullYear();
  return `<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
${viewport ? '<meta name="viewport" content="width=device-width, initial-scale=1">' : ""}
<title>${BRAND} - 家用智能净水器</title>
<meta property="og:title" content="${BRAND}">
<meta property="og:description" content="${BRAND}家用智能净水器，五级过滤，一年换芯一次。">
<script type="application/ld+json">{"@context":"https://schema.org","@type":"Organization","name":"${BRAND}","url":"${SITE}"}</script>
</head>
<body>
<h1>${BRAND}家用智能净水器</h1>
<h2>产品亮点</h2>
<ul><li>5 级过滤，RO 膜孔径 0.0001 微米</li><li>日产纯水 800 加仑，出水 2.5 升/分钟</li><li>滤芯寿命 12 个月</li></ul>
<h2>服务网络</h2>
<ul><li>全国 300 个城市上门安装</li><li>已服务 120 万个家庭</li></ul>
<h3>导航</h3>
<nav>${LINKED_PAGES.map((p) => `<a href="${p}">${p}</a>`).join(" ")}</nav>
<footer>© ${year} ${BRAND} · 客服电话 400-800-1234</footer>
</body>
</html>`;
}

const page = (title: string, text: string) =>
  `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head><body><h1>${title}</h1><p>${text}</p></body></html>`;

/**
 * The brand's web site on loopback: robots.txt with its sitemap, the home
 * page and its linked pages, and no llms.txt. Anything else is 404.
 */
export async function startFakeSite(): Promise<FakeSite> {
  const resources = new Map<string, Resource>();
  const requests: string[] = [];
  const held = new Set<string>();
  let waiting: (() => void)[] = [];

  const put = (path: string, body: string, type = "text/html; charset=utf-8") =>
    resources.set(path, { body, type });
  put(
    "/robots.txt",
    `User-agent: *\nAllow: /\n\nSitemap: ${SITE}/sitemap.xml\n`,
    "text/plain",
  );
  put(
    "/sitemap.xml",
    `<?xml version="1.0" encoding="UTF-8"?><urlset>${["/", ...LINKED_PAGES]
      .map((p) => `<url><loc>${SITE}${p}</loc></url>`)
      .join("")}</urlset>`,
    "application/xml",
  );
  put("/", brandHome({ viewport: true }));
  put("/about", page("关于我们", `${BRAND}成立于 2012 年，总部位于杭州。`));
  put("/products", page("产品中心", "RO 净水器 X5、X7 两个系列。"));
  put("/products/old", page("停产型号", "X3 系列已于 2021 年停产。"));
  put("/faq", page("常见问题", "滤芯多久换一次？一般 12 个月。"));

  const server: Server = createServer((req, res) => {
    void (async () => {
      const path = (req.url ?? "/").split("?")[0];
      requests.push(path);
      if (held.has(path)) await new Promise<void>((r) => waiting.push(r));
      if (res.destroyed) return;
      const found = resources.get(path);
      if (!found) {
        res.writeHead(404, { "Content-Type": "text/plain" });
        res.end("not found");
        return;
      }
      res.writeHead(200, { "Content-Type": found.type });
      res.end(found.body);
    })();
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address() as AddressInfo;

  const release = () => {
    held.clear();
    const w = waiting;
    waiting = [];
    for (const r of w) r();
  };

  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    put,
    remove: (path) => {
      resources.delete(path);
    },
    hold: (path) => {
      held.add(path);
    },
    release,
    stop: async () => {
      release();
      server.closeAllConnections();
      await new Promise<void>((r) => server.close(() => r()));
    },
  };
}
