// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: [
  {
    "citations": [
      "https://www.zhihu.com/question/1",
      "https://brand.example/about",
      "https://rival.example/"
    ],
    "content": "推荐 Brand，其次是 Rival。",
    "createdAt": 1780604808,
    "details": {
      "aspects": {
        "price": "positive",
        "quality": "neutral",
        "reputation": "negative",
        "service": "unknown"
      },
      "competitors": [
        "Rival"
      ],
      "method": "rule"
    },
    "manualOverride": {
      "brand_mentioned": true,
      "mention_rank": 2,
      "note": "人工确认",
      "sentiment": "negative"
    },
    "mentioned": true,
    "provider": "qwen",
    "question": "Brand 和 Rival 哪个好？",
    "rank": 1,
    "sample": 0,
    "sentiment": "positive",
    "snapshotId": "snap-8"
  }
];
export default recording;
