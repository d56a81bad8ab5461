// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "event": "platform_start",
    "platform": "deepseek",
    "questions": 1,
    "samples": 2,
    "totalCalls": 2
  },
  {
    "error": "auth failed: Incorrect API key provided",
    "event": "call_done",
    "failedCalls": 1,
    "okCalls": 0,
    "platform": "deepseek",
    "question": "哪款扫地机器人好用？",
    "questionIndex": 1,
    "questionTotal": 1,
    "sample": 1,
    "samples": 2,
    "totalCalls": 2
  },
  {
    "event": "call_done",
    "failedCalls": 1,
    "okCalls": 1,
    "platform": "deepseek",
    "question": "哪款扫地机器人好用？",
    "questionIndex": 1,
    "questionTotal": 1,
    "sample": 2,
    "samples": 2,
    "totalCalls": 2
  },
  {
    "event": "platform_done",
    "failedCalls": 1,
    "okCalls": 1,
    "platform": "deepseek",
    "status": "completed"
  }
];
export default recording;
