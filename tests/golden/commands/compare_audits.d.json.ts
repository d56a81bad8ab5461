// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "checks": [
    {
      "competitor": {
        "detail": "robots.txt 可访问",
        "status": "pass"
      },
      "group": "crawler",
      "id": "robots_exists",
      "own": {
        "detail": "robots.txt 可访问",
        "status": "pass"
      },
      "title": "robots.txt 已部署"
    },
    {
      "competitor": {
        "detail": "5 个主流 AI 爬虫均未被屏蔽",
        "status": "pass"
      },
      "group": "crawler",
      "id": "robots_ai_allow",
      "own": {
        "detail": "5 个主流 AI 爬虫均未被屏蔽",
        "status": "pass"
      },
      "title": "主流 AI 爬虫放行"
    },
    {
      "competitor": {
        "detail": "未发现 llms.txt（AI 时代的站点说明文件）",
        "status": "fail"
      },
      "group": "crawler",
      "id": "llms_txt",
      "own": {
        "detail": "未发现 llms.txt（AI 时代的站点说明文件）",
        "status": "fail"
      },
      "title": "llms.txt 已部署"
    },
    {
      "competitor": {
        "detail": "未发现 sitemap（robots 声明与根路径均未命中）",
        "status": "warn"
      },
      "group": "crawler",
      "id": "sitemap",
      "own": {
        "detail": "未发现 sitemap（robots 声明与根路径均未命中）",
        "status": "warn"
      },
      "title": "sitemap 可用"
    },
    {
      "competitor": {
        "detail": "未发现 JSON-LD 结构化数据",
        "status": "fail"
      },
      "group": "schema",
      "id": "jsonld_present",
      "own": {
        "detail": "未发现 JSON-LD 结构化数据",
        "status": "fail"
      },
      "title": "JSON-LD 结构化数据"
    },
    {
      "competitor": {
        "detail": "缺 Organization 结构化标记，品牌主体信息依赖正文猜测",
        "status": "warn"
      },
      "group": "schema",
      "id": "jsonld_org",
      "own": {
        "detail": "缺 Organization 结构化标记，品牌主体信息依赖正文猜测",
        "status": "warn"
      },
      "title": "Organization 标记"
    },
    {
      "competitor": {
        "detail": "缺 FAQPage 标记，问答内容被引用概率降低",
        "status": "warn"
      },
      "group": "schema",
      "id": "jsonld_faq",
      "own": {
        "detail": "缺 FAQPage 标记，问答内容被引用概率降低",
        "status": "warn"
      },
      "title": "FAQPage 标记"
    },
    {
      "competitor": {
        "detail": "缺 OpenGraph 标签，页面摘要信息不完整",
        "status": "warn"
      },
      "group": "schema",
      "id": "og_tags",
      "own": {
        "detail": "缺 OpenGraph 标签，页面摘要信息不完整",
        "status": "warn"
      },
      "title": "OpenGraph 标签"
    },
    {
      "competitor": {
        "detail": "已配置（9 字）",
        "status": "pass"
      },
      "group": "schema",
      "id": "meta_desc",
      "own": {
        "detail": "已配置（9 字）",
        "status": "pass"
      },
      "title": "meta description"
    },
    {
      "competitor": {
        "detail": "首页有唯一 H1 主标题",
        "status": "pass"
      },
      "group": "content",
      "id": "h1_unique",
      "own": {
        "detail": "首页有唯一 H1 主标题",
        "status": "pass"
      },
      "title": "H1 唯一"
    },
    {
      "competitor": {
        "detail": "H2/H3 仅 1 个，正文层级过浅",
        "status": "warn"
      },
      "group": "content",
      "id": "h2h3_structure",
      "own": {
        "detail": "H2/H3 仅 1 个，正文层级过浅",
        "status": "warn"
      },
      "title": "标题层级丰富"
    },
    {
      "competitor": {
        "detail": "发现问答类内容板块",
        "status": "pass"
      },
      "group": "content",
      "id": "faq_block",
      "own": {
        "detail": "发现问答类内容板块",
        "status": "pass"
      },
      "title": "FAQ 问答内容"
    },
    {
      "competitor": {
        "detail": "未发现摘要/总结块，AI 需自行归纳要点",
        "status": "warn"
      },
      "group": "content",
      "id": "summary_block",
      "own": {
        "detail": "未发现摘要/总结块，AI 需自行归纳要点",
        "status": "warn"
      },
      "title": "摘要 / 结论块"
    },
    {
      "competitor": {
        "detail": "列表/表格少于 2 处，内容偏段落化",
        "status": "warn"
      },
      "group": "content",
      "id": "list_table",
      "own": {
        "detail": "列表/表格少于 2 处，内容偏段落化",
        "status": "warn"
      },
      "title": "列表 / 表格密度"
    },
    {
      "competitor": {
        "detail": "正文含 4 处数字（年份/参数/指标等）",
        "status": "warn"
      },
      "group": "citable",
      "id": "fact_density",
      "own": {
        "detail": "正文含 4 处数字（年份/参数/指标等）",
        "status": "warn"
      },
      "title": "数字 / 参数密度"
    },
    {
      "competitor": {
        "detail": "内容含当年（2026）时效信号",
        "status": "pass"
      },
      "group": "citable",
      "id": "date_fresh",
      "own": {
        "detail": "内容含当年（2026）时效信号",
        "status": "pass"
      },
      "title": "时效性信号"
    },
    {
      "competitor": {
        "detail": "发现作者/资质/案例类信任信息",
        "status": "pass"
      },
      "group": "citable",
      "id": "eeat_signals",
      "own": {
        "detail": "发现作者/资质/案例类信任信息",
        "status": "pass"
      },
      "title": "信任信号（E-E-A-T）"
    },
    {
      "competitor": {
        "detail": "发现联系方式信息",
        "status": "pass"
      },
      "group": "citable",
      "id": "contact_info",
      "own": {
        "detail": "发现联系方式信息",
        "status": "pass"
      },
      "title": "联系方式可验证"
    },
    {
      "competitor": {
        "detail": "标题「Brand 扫地机器人官网」含品牌词",
        "status": "pass"
      },
      "group": "brand",
      "id": "brand_title",
      "own": {
        "detail": "标题「Brand 扫地机器人官网」含品牌词",
        "status": "pass"
      },
      "title": "标题含品牌词"
    },
    {
      "competitor": {
        "detail": "meta description 含品牌词",
        "status": "pass"
      },
      "group": "brand",
      "id": "brand_desc",
      "own": {
        "detail": "meta description 含品牌词",
        "status": "pass"
      },
      "title": "描述含品牌词"
    },
    {
      "competitor": {
        "detail": "站点使用 HTTPS",
        "status": "pass"
      },
      "group": "brand",
      "id": "https",
      "own": {
        "detail": "站点使用 HTTPS",
        "status": "pass"
      },
      "title": "HTTPS"
    },
    {
      "competitor": {
        "detail": "viewport 声明正常",
        "status": "pass"
      },
      "group": "brand",
      "id": "viewport",
      "own": {
        "detail": "viewport 声明正常",
        "status": "pass"
      },
      "title": "移动适配声明"
    }
  ],
  "competitor": {
    "createdAt": 1781000000,
    "groups": [
      {
        "key": "crawler",
        "label": "AI 爬虫可达",
        "score": 60.0,
        "weight": 30.0
      },
      {
        "key": "schema",
        "label": "结构化数据",
        "score": 45.5,
        "weight": 25.0
      },
      {
        "key": "content",
        "label": "内容结构",
        "score": 72.7,
        "weight": 20.0
      },
      {
        "key": "citable",
        "label": "可引用信号",
        "score": 83.3,
        "weight": 15.0
      },
      {
        "key": "brand",
        "label": "品牌与基础",
        "score": 100.0,
        "weight": 10.0
      }
    ],
    "score": 66.4,
    "url": "https://rival.example"
  },
  "own": {
    "createdAt": 1781000000,
    "groups": [
      {
        "key": "crawler",
        "label": "AI 爬虫可达",
        "score": 60.0,
        "weight": 30.0
      },
      {
        "key": "schema",
        "label": "结构化数据",
        "score": 45.5,
        "weight": 25.0
      },
      {
        "key": "content",
        "label": "内容结构",
        "score": 72.7,
        "weight": 20.0
      },
      {
        "key": "citable",
        "label": "可引用信号",
        "score": 83.3,
        "weight": 15.0
      },
      {
        "key": "brand",
        "label": "品牌与基础",
        "score": 100.0,
        "weight": 10.0
      }
    ],
    "score": 66.4,
    "url": "https://brand.example"
  }
};
export default recording;
