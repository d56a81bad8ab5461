// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "scores": [
    {
      "authority": "high",
      "domain": "zhihu.com",
      "reason": "问答社区"
    },
    {
      "authority": "low",
      "domain": "rival.example",
      "reason": "竞品官网"
    }
  ]
};
export default recording;
