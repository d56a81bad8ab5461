// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "answer": "知乎（https://www.zhihu.com/question/1）和 Brand 官网都提到过 Brand。",
  "domains": [
    {
      "category": "UGC 与社媒",
      "domain": "zhihu.com"
    }
  ],
  "provider": "kimi",
  "providerName": "Kimi（月之暗面）"
};
export default recording;
