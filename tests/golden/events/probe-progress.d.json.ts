// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "event": "platform_start",
    "platform": "deepseek",
    "questions": 1,
    "samples": 1,
    "totalCalls": 1
  },
  {
    "event": "call_done",
    "failedCalls": 0,
    "okCalls": 1,
    "platform": "deepseek",
    "question": "哪款扫地机器人好用？",
    "questionIndex": 1,
    "questionTotal": 1,
    "sample": 1,
    "samples": 1,
    "totalCalls": 1
  },
  {
    "event": "platform_done",
    "failedCalls": 0,
    "okCalls": 1,
    "platform": "deepseek",
    "status": "completed"
  }
];
export default recording;
