// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "cached": false,
  "fingerprint": "24:3",
  "generatedAt": 1781000000,
  "source": "rule",
  "text": "- 总体：全部探测共被引 24 次。\n- 官网被引：本品牌官网 8 次，占 33%——AI 提到品牌时引用官网的比例，是内容可引用性的直接指标。\n- 竞品对比：官网被引 不低于最强竞品「Rival」（8 次）\n- 分类结构：UGC 与社媒 8 次（33%）\n- 建议基线：优先提升官网被引份额（页面 FAQ 化、补结构化数据），再从被引最多的第三方域名里筛选可长期经营的阵地。"
};
export default recording;
