// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "correctCount": 0,
  "cost": 0.037,
  "discrepancies": null,
  "totalAnswers": 2
};
export default recording;
