// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "stage": "抓取站点页面…"
  },
  {
    "stage": "运行规则检查…"
  },
  {
    "stage": "AI 内容评审…"
  },
  {
    "stage": "保存体检结果…"
  }
];
export default recording;
