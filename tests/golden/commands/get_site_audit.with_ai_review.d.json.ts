// Written with the recording beside it by the back end's tests: its JSON as the type.
declare const recording: {
  "ai": {
    "fixes": [
      "补充 FAQ 页面",
      "添加 Organization 结构化数据"
    ],
    "score": 68,
    "strengths": [
      "首页写明了品牌与品类"
    ]
  },
  "checks": [
    {
      "detail": "robots.txt 可访问",
      "fix": "",
      "group": "crawler",
      "id": "robots_exists",
      "status": "pass",
      "title": "robots.txt 已部署",
      "weight": 1.0
    },
    {
      "detail": "5 个主流 AI 爬虫均未被屏蔽",
      "fix": "",
      "group": "crawler",
      "id": "robots_ai_allow",
      "status": "pass",
      "title": "主流 AI 爬虫放行",
      "weight": 1.5
    },
    {
      "detail": "未发现 llms.txt（AI 时代的站点说明文件）",
      "fix": "在站点根目录放置 llms.txt：简述品牌定位与核心页面链接，帮助 AI 快速理解站点",
      "group": "crawler",
      "id": "llms_txt",
      "status": "fail",
      "title": "llms.txt 已部署",
      "weight": 1.5
    },
    {
      "detail": "未发现 sitemap（robots 声明与根路径均未命中）",
      "fix": "生成 sitemap.xml 并在 robots.txt 中用 Sitemap: 声明，方便爬虫全量发现内容",
      "group": "crawler",
      "id": "sitemap",
      "status": "warn",
      "title": "sitemap 可用",
      "weight": 1.0
    },
    {
      "detail": "未发现 JSON-LD 结构化数据",
      "fix": "添加 Schema.org JSON-LD：至少 Organization 类型，产品页加 Product",
      "group": "schema",
      "id": "jsonld_present",
      "status": "fail",
      "title": "JSON-LD 结构化数据",
      "weight": 1.5
    },
    {
      "detail": "缺 Organization 结构化标记，品牌主体信息依赖正文猜测",
      "fix": "首页添加 Organization JSON-LD：品牌名、logo、官网、联系方式",
      "group": "schema",
      "id": "jsonld_org",
      "status": "warn",
      "title": "Organization 标记",
      "weight": 1.0
    },
    {
      "detail": "缺 FAQPage 标记，问答内容被引用概率降低",
      "fix": "为常见问题页添加 FAQPage JSON-LD（问题 + 简短直接回答）",
      "group": "schema",
      "id": "jsonld_faq",
      "status": "warn",
      "title": "FAQPage 标记",
      "weight": 1.0
    },
    {
      "detail": "缺 OpenGraph 标签，页面摘要信息不完整",
      "fix": "补齐 og:title、og:description、og:site_name 元标签",
      "group": "schema",
      "id": "og_tags",
      "status": "warn",
      "title": "OpenGraph 标签",
      "weight": 1.0
    },
    {
      "detail": "已配置（9 字）",
      "fix": "",
      "group": "schema",
      "id": "meta_desc",
      "status": "pass",
      "title": "meta description",
      "weight": 1.0
    },
    {
      "detail": "首页有唯一 H1 主标题",
      "fix": "",
      "group": "content",
      "id": "h1_unique",
      "status": "pass",
      "title": "H1 唯一",
      "weight": 1.5
    },
    {
      "detail": "H2/H3 仅 1 个，正文层级过浅",
      "fix": "用 H2/H3 把正文切成语义小节，AI 更擅长按小节摘录引用",
      "group": "content",
      "id": "h2h3_structure",
      "status": "warn",
      "title": "标题层级丰富",
      "weight": 1.0
    },
    {
      "detail": "发现问答类内容板块",
      "fix": "",
      "group": "content",
      "id": "faq_block",
      "status": "pass",
      "title": "FAQ 问答内容",
      "weight": 1.0
    },
    {
      "detail": "未发现摘要/总结块，AI 需自行归纳要点",
      "fix": "关键页面开头加「一句话摘要」或结论块，直接提供可引用的句子",
      "group": "content",
      "id": "summary_block",
      "status": "warn",
      "title": "摘要 / 结论块",
      "weight": 1.0
    },
    {
      "detail": "列表/表格少于 2 处，内容偏段落化",
      "fix": "把参数、规格、步骤改为表格或列表呈现，提升机器可读性",
      "group": "content",
      "id": "list_table",
      "status": "warn",
      "title": "列表 / 表格密度",
      "weight": 1.0
    },
    {
      "detail": "正文含 4 处数字（年份/参数/指标等）",
      "fix": "补充具体数字：参数、价格区间、案例数据、成立年份——AI 引用偏好可验证的事实",
      "group": "citable",
      "id": "fact_density",
      "status": "warn",
      "title": "数字 / 参数密度",
      "weight": 1.5
    },
    {
      "detail": "内容含当年（2026）时效信号",
      "fix": "",
      "group": "citable",
      "id": "date_fresh",
      "status": "pass",
      "title": "时效性信号",
      "weight": 1.0
    },
    {
      "detail": "发现作者/资质/案例类信任信息",
      "fix": "",
      "group": "citable",
      "id": "eeat_signals",
      "status": "pass",
      "title": "信任信号（E-E-A-T）",
      "weight": 1.0
    },
    {
      "detail": "发现联系方式信息",
      "fix": "",
      "group": "citable",
      "id": "contact_info",
      "status": "pass",
      "title": "联系方式可验证",
      "weight": 1.0
    },
    {
      "detail": "标题「Brand 扫地机器人官网」含品牌词",
      "fix": "",
      "group": "brand",
      "id": "brand_title",
      "status": "pass",
      "title": "标题含品牌词",
      "weight": 1.5
    },
    {
      "detail": "meta description 含品牌词",
      "fix": "",
      "group": "brand",
      "id": "brand_desc",
      "status": "pass",
      "title": "描述含品牌词",
      "weight": 1.0
    },
    {
      "detail": "站点使用 HTTPS",
      "fix": "",
      "group": "brand",
      "id": "https",
      "status": "pass",
      "title": "HTTPS",
      "weight": 1.0
    },
    {
      "detail": "viewport 声明正常",
      "fix": "",
      "group": "brand",
      "id": "viewport",
      "status": "pass",
      "title": "移动适配声明",
      "weight": 1.0
    }
  ],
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
  "id": "00000000-0000-4000-8000-000000000001",
  "isCompetitor": false,
  "score": 66.4,
  "url": "https://brand.example"
};
export default recording;
