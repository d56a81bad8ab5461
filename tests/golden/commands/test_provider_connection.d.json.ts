// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "latencyMs": 0,
  "message": "✓ 连接正常：deepseek-chat 响应 0ms",
  "ok": true
};
export default recording;
