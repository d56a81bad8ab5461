import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { ProviderConfig } from "../../api";
import { mockBackend } from "../../test/backend";
import { PlatformsTab } from "./PlatformsTab";
import { findMessage, messageIn } from "../../test/messages";

const CATALOG = [
  ["ark", "豆包（火山方舟）", "T1", "doubao-seed-2-0-lite-260428"],
  ["qwen", "通义千问（百炼）", "T2", "qwen-plus"],
  ["yuanbao", "腾讯元宝（混元接口）", "Experimental", "hunyuan-turbos-latest"],
].map(([id, name, tier, defaultModel]) => ({
  id,
  name,
  tier,
  webVariant: "",
  calibrated: false,
  mentionAgreementPct: null,
  calibreNote: `${id} 的口径说明`,
  defaultModel,
}));

/** A back end that keeps what set_provider_key stores and masks it as the real one does. */
function backendWith(
  stored: Record<string, { key: string; model: string }> = {},
) {
  const backend = mockBackend();
  const keys = { ...stored };
  backend.handle("get_platform_catalog", () => CATALOG);
  backend.handle("get_parser_setting", () => "auto");
  backend.handle("get_provider_configs", (): ProviderConfig[] =>
    Object.entries(keys).map(([provider, { key, model }]) => ({
      provider,
      maskedKey:
        key.length < 9 ? "****" : `${key.slice(0, 4)}...${key.slice(-4)}`,
      hasKey: key !== "",
      model,
      baseUrl: "",
    })),
  );
  backend.handle("set_provider_key", (a) => {
    const provider = String(a.provider);
    const key = String(a.apiKey).trim();
    if (!key && !keys[provider])
      throw "尚未保存过 API Key：首次请填写 key 后保存";
    keys[provider] = { key: key || keys[provider].key, model: String(a.model) };
    return null;
  });
  backend.handle("discover_models", () => ["qwen-max", "qwen-plus"]);
  backend.handle("test_provider_connection", (a) => ({
    ok: true,
    latencyMs: 42,
    message: `✓ 连接正常：${a.model} 响应 42ms`,
  }));
  backend.handle("set_parser_setting", () => null);
  return backend;
}

const cardEl = (id: string) =>
  document.querySelector(`[data-platform='${id}']`) as HTMLElement;
const card = (id: string) => within(cardEl(id));

async function show() {
  render(<PlatformsTab />);
  await screen.findByText(/^已配置/);
}

describe("platforms tab", () => {
  it("counts the keyed platforms and shows each card's key state", async () => {
    backendWith({ ark: { key: "ark-secret-key-123", model: "" } });
    await show();
    expect(screen.getByTestId("configured-count")).toHaveTextContent(
      "已配置 1/3",
    );
    expect(
      screen
        .getAllByRole("button")
        .filter((b) => /^(豆包|通义千问|腾讯元宝)$/.test(b.textContent ?? "")),
    ).toHaveLength(3);
    expect(card("ark").getByText("✓ 已配置")).toBeInTheDocument();
    expect(card("ark").getByText("T1 主力监测")).toBeInTheDocument();
    expect(card("ark").getByTestId("masked-key")).toHaveTextContent(
      "Key：ark-...-123",
    );
    expect(
      card("ark").getByLabelText(/ API Key（留空保持不变；填入新值则替换）$/),
    ).toBeInTheDocument();
    expect(card("yuanbao").getByText("V1 待实测")).toBeInTheDocument();
    expect(card("qwen").getByText("○ 未配置")).toBeInTheDocument();
    expect(card("qwen").getByTestId("masked-key")).toHaveTextContent(
      "Key：未设置",
    );
    expect(
      card("qwen").getByLabelText(/ API Key（必填）$/),
    ).toBeInTheDocument();
    expect(card("qwen").getByText(/qwen 的口径说明/)).toBeInTheDocument();
  });

  it("saves a new key on leaving the field, then lists the models and tests the model it stored", async () => {
    const backend = backendWith();
    await show();
    const keyField = card("qwen").getByLabelText(/ API Key（必填）$/);
    await userEvent.type(keyField, "  sk-qwen-0123456789  ");
    await userEvent.tab();

    await waitFor(() =>
      expect(messageIn(cardEl("qwen"))).toHaveTextContent(
        "连接正常：qwen-plus 响应 42ms",
      ),
    );
    expect(backend.callsOf("set_provider_key")).toEqual([
      {
        provider: "qwen",
        apiKey: "  sk-qwen-0123456789  ",
        model: "qwen-plus",
        baseUrl: "",
      },
    ]);
    expect(backend.callsOf("discover_models")).toEqual([
      { provider: "qwen", apiKey: null },
    ]);
    expect(backend.callsOf("test_provider_connection")).toEqual([
      { provider: "qwen", apiKey: null, model: "qwen-plus" },
    ]);
    expect(card("qwen").getByTestId("masked-key")).toHaveTextContent(
      "Key：sk-q...6789",
    );
    expect(card("qwen").getByText("✓ 已加密保存")).toBeInTheDocument();
    expect(
      card("qwen").getByText("已拉取 2 个模型，点 ▾ 下拉全量选择，也可手填"),
    ).toBeInTheDocument();
    expect(
      card("qwen").getByLabelText(/ API Key（留空保持不变；填入新值则替换）$/),
    ).toHaveValue("");
    expect(screen.getByTestId("configured-count")).toHaveTextContent(
      "已配置 1/3",
    );
  });

  it("leaving the key field empty saves nothing", async () => {
    const backend = backendWith();
    await show();
    await userEvent.type(
      card("qwen").getByLabelText(/ API Key（必填）$/),
      "   ",
    );
    await userEvent.tab();
    expect(backend.callsOf("set_provider_key")).toEqual([]);
  });

  it.each<{
    name: string;
    stored: Record<string, { key: string; model: string }>;
    model: string;
    status: string | null;
    sent: unknown[];
  }>([
    {
      name: "without any key",
      stored: {},
      model: "",
      status: "请先输入 API Key",
      sent: [],
    },
    {
      name: "with a stored key, only the model",
      stored: { qwen: { key: "sk-stored-key-9999", model: "qwen-plus" } },
      model: "qwen-max",
      status: null,
      sent: [{ provider: "qwen", apiKey: "", model: "qwen-max", baseUrl: "" }],
    },
  ])("save $name", async ({ stored, model, status, sent }) => {
    const backend = backendWith(stored);
    await show();
    const modelField = card("qwen").getByLabelText("通义 模型");
    await userEvent.clear(modelField);
    if (model) await userEvent.type(modelField, model);
    await userEvent.click(
      card("qwen").getByRole("button", { name: "保存：通义" }),
    );
    if (status)
      expect(messageIn(cardEl("qwen"), "error")).toHaveTextContent(status);
    await waitFor(() =>
      expect(backend.callsOf("set_provider_key")).toEqual(sent),
    );
  });

  it("tests the typed model, else the stored one, with the stored key", async () => {
    const backend = backendWith({
      qwen: { key: "sk-stored-key-9999", model: "qwen-plus" },
    });
    await show();
    await userEvent.click(
      card("qwen").getByRole("button", { name: "测试连接：通义" }),
    );
    await userEvent.clear(card("qwen").getByLabelText("通义 模型"));
    await userEvent.type(card("qwen").getByLabelText("通义 模型"), "qwen-max");
    await userEvent.click(
      card("qwen").getByRole("button", { name: "测试连接：通义" }),
    );
    expect(backend.callsOf("test_provider_connection")).toEqual([
      { provider: "qwen", apiKey: null, model: "qwen-plus" },
      { provider: "qwen", apiKey: null, model: "qwen-max" },
    ]);
    expect(await findMessage(cardEl("qwen"))).toHaveTextContent(
      "连接正常：qwen-max 响应 42ms",
    );
  });

  it("shows a failed discovery and offers the discovered models in the list", async () => {
    const backend = backendWith({
      qwen: { key: "sk-stored-key-9999", model: "" },
    });
    await show();
    await userEvent.click(
      card("qwen").getByRole("button", { name: "选择模型：通义" }),
    );
    expect(card("qwen").getByRole("listbox")).toHaveTextContent("qwen-plus");
    backend.handle("discover_models", () => {
      throw "拉取失败 HTTP 401（key 无效或平台不支持列表，可直接手填模型 ID）";
    });
    await userEvent.click(
      card("qwen").getByRole("button", { name: "↻ 拉取模型列表：通义" }),
    );
    expect(await findMessage(cardEl("qwen"), "error")).toHaveTextContent(
      "拉取失败 HTTP 401",
    );

    backend.handle("discover_models", () => ["a-model", "b-model"]);
    await userEvent.click(
      card("qwen").getByRole("button", { name: "↻ 拉取模型列表：通义" }),
    );
    await waitFor(() =>
      expect(card("qwen").getByLabelText("通义 模型")).toHaveValue("a-model"),
    );
    await userEvent.click(
      card("qwen").getByRole("option", { name: "b-model" }),
    );
    expect(card("qwen").getByLabelText("通义 模型")).toHaveValue("b-model");
  });

  it("saves the parser platform and warns about one without a key", async () => {
    const backend = backendWith({
      ark: { key: "ark-secret-key-123", model: "" },
    });
    await show();
    const select = screen.getByLabelText("辅助检测 AI");
    expect(
      [...(select as HTMLSelectElement).options].map((o) => o.text),
    ).toEqual([
      "自动（DeepSeek → 豆包 → 通义 → Kimi）",
      "豆包（已配置）",
      "通义千问（未配置）",
      "腾讯元宝（未配置）",
    ]);
    await userEvent.selectOptions(select, "qwen");
    expect(screen.getByText(/该平台尚未配置 key/)).toBeInTheDocument();
    await userEvent.selectOptions(select, "ark");
    expect(screen.queryByText(/该平台尚未配置 key/)).toBeNull();
    await userEvent.click(
      screen.getByRole("button", { name: "保存：辅助检测 AI" }),
    );
    expect(backend.callsOf("set_parser_setting")).toEqual([
      { provider: "ark" },
    ]);
    expect(
      await screen.findByText("辅助检测 AI 设置已保存"),
    ).toBeInTheDocument();
  });
});
