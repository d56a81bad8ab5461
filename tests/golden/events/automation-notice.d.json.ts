// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "level": "warn",
    "message": "自动化探测检测到 1 条负面表述，请到看板查看"
  }
];
export default recording;
