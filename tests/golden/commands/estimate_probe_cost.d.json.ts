// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "lines": [
    {
      "platformId": "deepseek",
      "calls": 2,
      "estCost": 0.02624,
      "breakdown": "2 次调用 × (输入 60 tok × ¥2/M + 输出 1000 tok × ¥8/M)/1M + 插件费 ¥0.005/次"
    },
    {
      "platformId": "qwen",
      "calls": 2,
      "estCost": 0.004896,
      "breakdown": "2 次调用 × (输入 60 tok × ¥0.8/M + 输出 1200 tok × ¥2/M)/1M"
    }
  ],
  "total": 0.031136
};
export default recording;
