// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "downloaded": 1000,
    "total": 1000,
    "percentage": 100.0,
    "status": "downloading",
    "error": null
  },
  {
    "downloaded": 1000,
    "total": 1000,
    "percentage": 100.0,
    "status": "verifying",
    "error": null
  },
  {
    "downloaded": 1000,
    "total": 1000,
    "percentage": 100.0,
    "status": "completed",
    "error": null
  }
];
export default recording;
