// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "addedAt": 1781000000,
  "citationsMatched": 0,
  "domain": "zhihu.com",
  "id": "00000000-0000-4000-8000-000000000007",
  "lastCheckedAt": null,
  "lastStatus": "已登记",
  "note": "",
  "title": "知乎回答",
  "url": "https://www.zhihu.com/question/1"
};
export default recording;
