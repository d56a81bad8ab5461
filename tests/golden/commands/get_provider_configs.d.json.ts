// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "provider": "deepseek",
    "maskedKey": "sk-c...6789",
    "hasKey": true,
    "model": "",
    "baseUrl": ""
  }
];
export default recording;
