// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "rewritten": "Brand 扫地机器人的续航为 180 分钟（来源：官方参数表）。"
};
export default recording;
