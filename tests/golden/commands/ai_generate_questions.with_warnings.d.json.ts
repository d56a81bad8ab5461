// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "provider": "deepseek",
  "providerName": "DeepSeek（深度求索）",
  "model": "deepseek-chat",
  "questions": [
    {
      "question": "扫地机器人哪个牌子好？",
      "type": "category"
    },
    {
      "question": "Brand 扫地机器人的售后怎么样？",
      "type": "brand"
    },
    {
      "question": "Brand 和 Rival 的扫地机器人哪个好？",
      "type": "competitor"
    }
  ],
  "counts": {
    "brand": 1,
    "category": 1,
    "competitor": 1
  },
  "warnings": [
    "1 个生成结果因类型不符被剔除（如品类词中混入品牌名）"
  ]
};
export default recording;
