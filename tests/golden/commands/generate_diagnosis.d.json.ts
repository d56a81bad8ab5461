// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "generatedAt": 1781000000,
  "provider": "deepseek",
  "samples": 2,
  "source": "llm",
  "text": "【总体】Brand 在 AI 回答中的提及率为 75%。\n【建议】补充 FAQ 页面。"
};
export default recording;
