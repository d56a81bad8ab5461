// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "cached": false,
  "fingerprint": "24:3",
  "generatedAt": 1781000000,
  "provider": "deepseek",
  "source": "llm",
  "text": "## 解读\n- 提及率 60%，高于上周：两个平台都在品类问题中把 Brand 排在第一位。\n- 建议：在官网补充参数对比和 FAQ，让更多回答引用官网。\n- 知乎问答被引最多，值得持续经营。"
};
export default recording;
