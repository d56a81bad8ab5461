// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "status": "running",
    "taskId": "task-1"
  },
  {
    "status": "success",
    "taskId": "task-1"
  }
];
export default recording;
