// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "platform_id": "deepseek",
    "status": "completed",
    "ok_calls": 1,
    "failed_calls": 0,
    "prompt_tokens": 12,
    "completion_tokens": 34,
    "est_cost": 0.01312,
    "run_id": "00000000-0000-4000-8000-000000000009"
  }
];
export default recording;
