import { createHash } from "node:crypto";
import { createServer, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface FakeUpdateServer {
  /** The address to pass as `--update-manifest-url`. */
  manifestUrl: string;
  version: string;
  /** Size of the installer in bytes. */
  size: number;
  /** How many times the manifest and the installer were asked for. */
  manifestRequests: number;
  installerRequests: number;
  /** Lets the held second half of the installer go out. */
  releaseInstaller(): void;
  /** Holds the second half of the next downloads again. */
  holdInstaller(): void;
  stop(): Promise<void>;
}

/**
 * An update server on loopback: a manifest that offers `version` for the
 * "macos" key, and an installer that is sent in two halves. The second half
 * waits for `releaseInstaller`, so that a test sees the download in progress.
 */
export async function startFakeUpdateServer(
  version = "0.1.29",
): Promise<FakeUpdateServer> {
  const installer = Buffer.alloc(256 * 1024, 7);
  const checksum = createHash("sha256").update(installer).digest("hex");
  const half = installer.length / 2;
  let released = false;
  let waiting: ServerResponse[] = [];

  const state = {
    manifestRequests: 0,
    installerRequests: 0,
  };

  const server: Server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (url.pathname === "/updates/manifest.json") {
      state.manifestRequests++;
      const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(
        JSON.stringify({
          version,
          release_date: "2026-12-16",
          release_notes: "自动化日历按月统计；更新下载显示进度。",
          mandatory: false,
          platforms: {
            macos: {
              download_url: `${origin}/releases/Kelvarine-${version}.dmg`,
              file_size: installer.length,
              checksum,
            },
          },
        }),
      );
      return;
    }
    if (url.pathname.startsWith("/releases/")) {
      state.installerRequests++;
      res.writeHead(200, {
        "Content-Type": "application/octet-stream",
        "Content-Length": String(installer.length),
      });
      res.write(installer.subarray(0, half));
      if (released) res.end(installer.subarray(half));
      else waiting.push(res);
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const port = (server.address() as AddressInfo).port;

  return {
    manifestUrl: `http://127.0.0.1:${port}/updates/manifest.json`,
    version,
    size: installer.length,
    get manifestRequests() {
      return state.manifestRequests;
    },
    get installerRequests() {
      return state.installerRequests;
    },
    holdInstaller() {
      released = false;
    },
    releaseInstaller() {
      released = true;
      for (const res of waiting) res.end(installer.subarray(half));
      waiting = [];
    },
    stop: () =>
      new Promise<void>((r) => {
        for (const res of waiting) res.destroy();
        waiting = [];
        server.closeAllConnections();
        server.close(() => r());
      }),
  };
}
