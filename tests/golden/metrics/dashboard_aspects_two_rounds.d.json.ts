// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "previousSentimentAspects": {
    "judgements": 6,
    "verdicts": {
      "noise": {
        "negative": 1
      },
      "price": {
        "negative": 1,
        "neutral": 1,
        "positive": 2
      },
      "quality": {
        "unknown": 1
      },
      "reputation": {
        "正面": 1
      },
      "service": {
        "unknown": 1
      }
    }
  },
  "sentimentAspects": [
    {
      "price": "positive",
      "quality": "unknown"
    },
    {
      "price": "negative",
      "reputation": null,
      "service": 3
    },
    {
      "price": true,
      "quality": {
        "verdict": "positive"
      },
      "service": "unknown"
    },
    {},
    {
      "noise": "negative",
      "price": "neutral",
      "reputation": "正面"
    },
    {
      "price": "positive"
    }
  ]
};
export default recording;
