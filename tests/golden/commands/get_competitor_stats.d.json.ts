// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "brandMentionRate": 0.75,
  "brandMentions": 3,
  "competitors": [
    {
      "hijacks": 1,
      "mentionRate": 1.0,
      "mentions": 4,
      "name": "Rival"
    },
    {
      "hijacks": 0,
      "mentionRate": 0.0,
      "mentions": 0,
      "name": "Other"
    }
  ],
  "configured": true,
  "hijackedQuestions": [
    {
      "hijacks": 1,
      "platforms": {
        "deepseek": 1
      },
      "question": "哪款扫地机器人好用？",
      "questionId": "q1"
    }
  ],
  "hijacks": 1,
  "losses": 0,
  "samples": 4,
  "sov": 0.42857142857142855,
  "winRate": 0.75,
  "wins": 3
};
export default recording;
