// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "agreedCount": 1,
  "agreementPct": 100.0,
  "cost": 0.048,
  "results": [
    {
      "agreed": true,
      "details": [
        {
          "mentioned": true,
          "question": "(原文)"
        },
        {
          "mentioned": true,
          "question": "扫地机器人推荐"
        }
      ],
      "platform": "Kimi（月之暗面）"
    }
  ],
  "totalPlatforms": 1,
  "totalQuestions": 2
};
export default recording;
