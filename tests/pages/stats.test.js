'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch, open, screenshot, commandKey, pageText } = require('./harness');
const { report, reportText, rec, addDays, TODAY } = require('./report');

const IDLE = 'Нет активности';
// 14:30:00 in Moscow on the report's today.
const NOW = new Date('2025-03-07T14:30:00+03:00');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const fixtureText = (name) => fs.readFileSync(path.join(__dirname, '..', 'fixtures', name), 'utf8');

function openStats(data, opts = {}) {
  return open(browser, 'stats.html', { data: typeof data === 'string' ? data : reportText(data), time: NOW, ...opts });
}
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const visible = (page, sel) => page.$eval(sel, (e) => e.getClientRects().length > 0);
async function tab(page, label) {
  await page.getByRole('button', { name: label, exact: true }).click();
}

// A week of work with something on most days, used by several tests.
function week() {
  const y = addDays(TODAY, -1);
  return report({
    screenAccess: false,
    records: [
      rec(addDays(TODAY, -6), '09:00', '09:50', 50, []),
      rec(addDays(TODAY, -20), '09:00', '11:00', 150, []),
      rec(y, '10:00', '10:25', 25, [{ app: 'Mail', secs: 1500 }]),
      rec(y, '11:00', '11:35', 35, [{ app: 'Mail', secs: 2100 }]),
      rec(TODAY, '09:00', '09:25', 25, [{ app: 'Xcode', secs: 1200 }, { app: 'Safari', secs: 300 }]),
      rec(TODAY, '10:00', '10:25', 25, [], 95),
      rec(TODAY, '11:00', '11:50', 50, [{ app: 'Terminal', secs: 3000 }]),
    ],
    usage: [
      { date: TODAY, app: IDLE, title: '', secs: 4000 },
      { date: TODAY, app: 'Terminal', title: 'zsh', secs: 3000 },
      { date: TODAY, app: 'Xcode', title: 'main.cpp', secs: 1000 },
      { date: TODAY, app: 'Xcode', title: 'app.cpp', secs: 200 },
      { date: y, app: 'Mail', title: 'Входящие', secs: 3600 },
    ],
    spans: [
      { date: y, kind: 'focus', start: 36000, end: 37500 },
      { date: y, kind: 'idle', start: 40000, end: 40600 },
      { date: TODAY, kind: 'focus', start: 32400, end: 33900 },
      { date: TODAY, kind: 'break', start: 33900, end: 34200 },
      { date: TODAY, kind: 'idle', start: 36000, end: 36095 },
      { date: TODAY, kind: 'focus', start: 43200, end: 43201 },
    ],
  });
}

describe('formatters', () => {
  const cases = [
    ['hm', 0, '0 мин'], ['hm', 59.6, '1 ч'], ['hm', 125, '2 ч 05 мин'], ['hm', 45, '45 мин'], ['hm', 60.4, '1 ч'],
    ['dur', 0, '<1 мин'], ['dur', 59, '<1 мин'], ['dur', 60, '1 мин'], ['dur', 5430, '1 ч 31 мин'],
    ['hours', 0, '0,0'], ['hours', 90, '1,5'], ['hours', 125, '2,1'], ['hours', 3, '0,1'], ['hours', 600, '10,0'],
    ['bigTime', 95, ['2', 'мин']], ['bigTime', 3599, ['60', 'мин']], ['bigTime', 3600, ['1,0', 'ч']],
    ['bigTime', 5400, ['1,5', 'ч']],
    ['clock', 0, '00:00'], ['clock', 86400, '24:00'], ['clock', 34229, '09:30'], ['clock', 34230, '09:31'],
    ['plural', 1, 'нувелар'], ['plural', 2, 'нувелара'], ['plural', 5, 'нувеларов'], ['plural', 11, 'нувеларов'],
    ['plural', 14, 'нувеларов'], ['plural', 21, 'нувелар'], ['plural', 22, 'нувелара'], ['plural', 111, 'нувеларов'],
    ['plural', 0, 'нувеларов'],
    ['pauses', 1, '1 пауза'], ['pauses', 3, '3 паузы'], ['pauses', 11, '11 пауз'], ['pauses', 21, '21 пауза'],
    ['pauses', 25, '25 пауз'], ['pauses', 112, '112 пауз'],
  ];
  test('give the texts of the cases', async () => {
    const page = await openStats(report());
    const got = await page.evaluate((cs) => cs.map(([f, x]) => window[f](x)), cases);
    cases.forEach(([f, x, want], i) => assert.deepEqual(got[i], want, `${f}(${x})`));
    await page.close();
  });
});

describe('views', () => {
  test('today: cards, rows and records cover today, the chart the week up to today', async () => {
    const page = await openStats(week());
    assert.deepEqual(await texts(page, '.card .h'), ['Нувеларов', 'Время фокуса', 'Простой', 'Главное приложение']);
    assert.deepEqual(await texts(page, '.card .v'), ['3', '1,7 ч', '2 мин', 'Terminal']);
    assert.deepEqual(await texts(page, '.card .s'),
      ['нувелара завершено', '1 ч 40 мин', '1 пауза · 2% к фокусу', '50 мин в фокусе']);
    assert.equal(await page.$eval('.card:nth-child(3)', (e) => e.title),
      'Фокус стоял на паузе: не было ввода с клавиатуры и мыши');
    assert.equal(await text(page, '#chart-title'), 'Часы фокуса за неделю');
    assert.equal((await texts(page, '#chart .col')).length, 7);
    assert.deepEqual(await texts(page, '#chart-labels div'),
      ['Сб 1', 'Вс 2', 'Пн 3', 'Вт 4', 'Ср 5', 'Чт 6', 'Пт 7']);
    assert.equal(await text(page, '#days-title'), 'День по часам');
    assert.deepEqual(await texts(page, '.dlabel'), ['Сегодня']);
    assert.deepEqual(await texts(page, '#legend span'), ['Фокус 25 мин', 'Отдых 5 мин', 'Простой 2 мин']);
    assert.deepEqual(await texts(page, '.aname'), [IDLE, 'Terminal', 'Xcode']);
    assert.ok(await visible(page, '#recs-sec'));
    assert.equal((await texts(page, '#recs li.rec')).length, 3);
    await page.close();
  });

  test('7 and 30 days: one row per day, averages over active days', async () => {
    const page = await openStats(week());
    await tab(page, '7 дней');
    assert.deepEqual(await page.$$eval('.tabs button.sel', (b) => b.map((x) => x.textContent)), ['7 дней']);
    assert.equal((await texts(page, '.dlabel')).length, 7);
    assert.equal(await text(page, '#days-title'), 'Дни по часам');
    // 210 minutes over 3 active days; 695 idle seconds.
    assert.deepEqual(await texts(page, '.card .v'), ['6', '3,5 ч', '12 мин', '1,2 ч в день']);
    assert.deepEqual(await texts(page, '.card .s'),
      ['нувеларов завершено', '3 ч 30 мин', '2 паузы · 6% к фокусу', 'по 3 активным дням']);
    assert.deepEqual(await texts(page, '.card .h'), ['Нувеларов', 'Время фокуса', 'Простой', 'В среднем']);
    assert.equal(await visible(page, '#recs-sec'), false);
    assert.deepEqual(await texts(page, '.aname'), [IDLE, 'Mail', 'Terminal', 'Xcode']);

    await tab(page, '30 дней');
    assert.equal((await texts(page, '.dlabel')).length, 30);
    assert.equal(await text(page, '#chart-title'), 'Часы фокуса за 30 дней');
    assert.equal((await texts(page, '#chart .col')).length, 30);
    assert.deepEqual(await texts(page, '.card .v'), ['7', '6,0 ч', '12 мин', '1,5 ч в день']);
    await page.close();
  });

  test('nothing recorded: zero cards, empty texts, legend without idle', async () => {
    const page = await openStats(report());
    assert.deepEqual(await texts(page, '.card .v'), ['0', '0,0 ч', '0 мин', '—']);
    assert.deepEqual(await texts(page, '.card .s'), ['нувеларов завершено', '0 мин', 'без пауз по простою', 'нет данных']);
    assert.deepEqual(await texts(page, '#legend span'), ['Фокус <1 мин', 'Отдых <1 мин']);
    assert.deepEqual(await texts(page, '#apps .empty'),
      ['Пока пусто: запустите фокус, и здесь появятся приложения и окна, в которых шла работа.']);
    assert.deepEqual(await texts(page, '#recs li'), ['Сегодня ещё ни одного завершённого нувелара.']);
    await tab(page, '7 дней');
    assert.deepEqual(await texts(page, '.card .v'), ['0', '0,0 ч', '0 мин', '0,0 ч в день']);
    assert.deepEqual(await texts(page, '.card .s').then((s) => s[3]), 'по 1 активным дням');
    await page.close();
  });
});

describe('chart', () => {
  const bars = (page) => page.$$eval('#chart .bar', (bs) => bs.map((b) => ({
    h: b.getBoundingClientRect().height, zero: b.classList.contains('zero'), today: b.classList.contains('today'),
    w: b.getBoundingClientRect().width, val: b.previousElementSibling.textContent, tip: b.parentElement.title,
  })));

  test('scale of at least an hour, zero bars of 2 px, 120 px at most', async () => {
    const small = report({ records: [rec(addDays(TODAY, -2), '09:00', '09:30', 30, [])] });
    let page = await openStats(small);
    let b = await bars(page);
    assert.equal(b[4].h, 60);
    assert.equal(b[4].val, '0,5');
    assert.deepEqual([b[0].h, b[0].zero, b[0].val], [2, true, '']);
    assert.ok(b[6].today && b.filter((x) => x.today).length === 1);
    assert.ok(b.every((x) => x.w <= 34));
    await page.close();

    const big = report({
      records: [rec(addDays(TODAY, -1), '08:00', '12:00', 240, []), rec(TODAY, '09:00', '11:00', 120, [])],
      spans: [{ date: TODAY, kind: 'idle', start: 100, end: 190 }],
    });
    page = await openStats(big);
    b = await bars(page);
    assert.deepEqual([b[5].h, b[6].h], [120, 60]);
    assert.equal(b[5].tip, 'Чт 6: 1 нувелар, 4 ч');
    assert.equal(b[6].tip, 'Пт 7: 1 нувелар, 2 ч, простой 2 мин');
    assert.equal(b[4].tip, 'Ср 5: 0 нувеларов, 0 мин');
    const ring = await page.$eval('#chart .bar.today', (e) => getComputedStyle(e).boxShadow);
    assert.match(ring, /rgb\(255, 115, 23\) 0px 0px 0px 1\.5px/);
    await page.close();
  });

  test('30 days: labels under every third column and today, no value texts', async () => {
    const page = await openStats(report({ records: [rec(addDays(TODAY, -1), '08:00', '09:00', 60, [])] }));
    await tab(page, '30 дней');
    const labels = await texts(page, '#chart-labels div');
    const want = [];
    for (let i = 0; i < 30; i++) want.push((i + 1) % 3 === 0 || i === 29 ? String(Number(addDays(TODAY, i - 29).slice(8))) : '');
    assert.deepEqual(labels, want);
    assert.deepEqual(await texts(page, '#chart-labels .today'), ['7']);
    assert.ok((await texts(page, '#chart .val')).every((t) => t === ''));
    await page.close();
  });
});

describe('chart geometry', () => {
  // Every bar stands on the rule, whatever text rises above the tallest one.
  const cases = [
    ['a tallest day with its value text', 'Сегодня',
      report({ records: [rec(addDays(TODAY, -1), '08:00', '12:00', 240, []), rec(TODAY, '09:00', '09:30', 30, [])] }), 120],
    ['the 30-day view, no value texts', '30 дней',
      report({ records: [rec(addDays(TODAY, -10), '08:00', '13:00', 300, [])] }), 120],
    ['nothing recorded', '7 дней', report(), 2],
  ];
  for (const [name, view, data, tallest] of cases) {
    test(name, async () => {
      const page = await openStats(data);
      await tab(page, view);
      const g = await page.evaluate(() => {
        const chart = document.getElementById('chart').getBoundingClientRect();
        const box = (e) => e.getBoundingClientRect();
        return {
          top: chart.top, rule: chart.bottom - 1,
          bars: [...document.querySelectorAll('#chart .bar')].map((b) => ({ bottom: box(b).bottom, h: box(b).height })),
          vals: [...document.querySelectorAll('#chart .val')].filter((v) => v.textContent).map((v) => box(v).top),
          labels: box(document.getElementById('chart-labels')).top,
        };
      });
      g.bars.forEach((b, i) => assert.ok(Math.abs(b.bottom - g.rule) < 0.5, `bar ${i} ends at ${b.bottom}, rule at ${g.rule}`));
      assert.equal(Math.max(...g.bars.map((b) => b.h)), tallest);
      g.vals.forEach((t) => assert.ok(t >= g.top, `value text at ${t} above the chart at ${g.top}`));
      assert.ok(Math.abs(g.labels - (g.rule + 1 + 6)) < 0.5);
      await page.close();
    });
  }

  const tipCases = [[59, 'Пт 7: 1 нувелар, 25 мин'], [60, 'Пт 7: 1 нувелар, 25 мин, простой 1 мин'],
    [3600, 'Пт 7: 1 нувелар, 25 мин, простой 1 ч']];
  for (const [idle, tip] of tipCases) {
    test(`tooltip with ${idle} idle seconds`, async () => {
      const page = await openStats(report({
        records: [rec(TODAY, '09:00', '09:25', 25, [])],
        spans: [{ date: TODAY, kind: 'idle', start: 1000, end: 1000 + idle }],
      }));
      assert.equal(await page.$eval('#chart .col:last-child', (c) => c.title), tip);
      await page.close();
    });
  }
});

describe('layout', () => {
  // [view, row height, space between rows, space from the last row to the hour numbers]
  const rows = [['Сегодня', 30, null, 4], ['7 дней', 14, 4, 4], ['30 дней', 8, 3, 4]];
  for (const [view, height, gap, tickGap] of rows) {
    test(`day rows on the ${view} view`, async () => {
      const page = await openStats(week());
      await tab(page, view);
      const g = await page.evaluate(() => {
        const r = [...document.querySelectorAll('.drow')].map((e) => e.getBoundingClientRect());
        const t = document.querySelector('.ticks span').getBoundingClientRect();
        return { h: r.map((x) => x.height), gaps: r.slice(1).map((x, i) => x.top - r[i].bottom), tick: t.top - r[r.length - 1].bottom };
      });
      assert.ok(g.h.every((h) => h === height), String(g.h));
      g.gaps.forEach((x) => assert.ok(Math.abs(x - gap) < 0.05, `rows ${x} px apart`));
      assert.ok(Math.abs(g.tick - tickGap) < 0.05, `hour numbers ${g.tick} px below`);
      await page.close();
    });
  }

  const widths = [[760, 4], [701, 4], [700, 2], [620, 2]];
  for (const [width, columns] of widths) {
    test(`cards at ${width} px: ${columns} columns`, async () => {
      const page = await openStats(week(), { viewport: { width, height: 660 } });
      const tops = await page.$$eval('.card', (cs) => cs.map((c) => c.getBoundingClientRect().top));
      assert.equal(tops.filter((t) => t === tops[0]).length, columns);
      await page.close();
    });
  }
});

describe('idle card', () => {
  // [idle spans (start, length), minutes of today's records, value, note]
  const cases = [
    [[], 25, '0 мин', 'без пауз по простою'],
    [[[100, 90]], 0, '2 мин', '1 пауза'],
    [[[100, 150], [1000, 150]], 100, '5 мин', '2 паузы · 5% к фокусу'],
    [[[100, 3000], [5000, 600]], 30, '1,0 ч', '2 паузы · 200% к фокусу'],
    [[[100, 60], [200, 60], [300, 60], [400, 60], [500, 60]], 60, '5 мин', '5 пауз · 8% к фокусу'],
    // A span that ends before it starts lasts nothing; it still counts as a pause.
    [[[5000, -600]], 25, '0 мин', '1 пауза · 0% к фокусу'],
    [[[5000, -600], [100, 120]], 25, '2 мин', '2 паузы · 8% к фокусу'],
    // A third element marks a piece that continues the one before (a pause cut where the clock
    // changed): the same places without the mark are two pauses.
    [[[6600, 600], [10800, 600, true]], 25, '20 мин', '1 пауза · 80% к фокусу'],
    [[[6600, 600], [10800, 600]], 25, '20 мин', '2 паузы · 80% к фокусу'],
    [[[6600, 600], [3600, 600, true], [4200, 30, true], [9000, 300]], 0, '26 мин', '2 паузы'],
  ];
  for (const [idle, minutes, value, note] of cases) {
    test(`${idle.length} idle spans, ${minutes} focus minutes → ${note}`, async () => {
      const page = await openStats(report({
        records: minutes ? [rec(TODAY, '09:00', '10:00', minutes, [])] : [],
        spans: idle.map(([start, len, continues]) => ({
          date: TODAY, kind: 'idle', start, end: start + len, ...(continues ? { continues } : {}),
        })).concat([{ date: addDays(TODAY, -1), kind: 'idle', start: 0, end: 5000 }]),
      }));
      assert.deepEqual([(await texts(page, '.card .v'))[2], (await texts(page, '.card .s'))[2]], [value, note]);
      await page.close();
    });
  }
});

describe('pauses across a change of the clock', () => {
  // Reports as the program writes them (the core tests keep these files equal to its output), in New
  // York: two pauses the day before; on the day of the change, one pause cut where the clock changed,
  // in spring closed, in autumn still going on in three pieces.
  const cases = [
    ['stats_report_pause_forward.json', '2026-03-08T07:40:00Z', '1 пауза · 80% к фокусу', '3 паузы · 40% к фокусу'],
    ['stats_report_pause_back.json', '2026-11-01T06:10:30Z', '1 пауза', '3 паузы · 61% к фокусу'],
  ];
  for (const [file, now, today, week] of cases) {
    test(`${file}: today "${today}", week "${week}"`, async () => {
      const page = await openStats(fixtureText(file), { time: new Date(now) });
      const note = async () => (await texts(page, '.card .s'))[2];
      assert.equal(await note(), today);
      await tab(page, '7 дней');
      assert.equal(await note(), week);
      assert.deepEqual(page.nk.errors, []);
      await page.close();
    });
  }
});

describe('day timelines', () => {
  test('segments by position and kind, at least 2 px, with tooltips; now marker; ticks', async () => {
    const data = report({
      spans: [
        { date: TODAY, kind: 'focus', start: 32400, end: 34200 },
        { date: TODAY, kind: 'break', start: 34200, end: 34500 },
        { date: TODAY, kind: 'idle', start: 43200, end: 43201 },
        { date: TODAY, kind: 'focus', start: 86000, end: 86400 },
      ],
    });
    const page = await openStats(data);
    const row = await page.$eval('.drow', (r) => {
      const box = r.getBoundingClientRect();
      return {
        width: box.width, height: box.height,
        segs: [...r.querySelectorAll('.seg')].map((s) => {
          const b = s.getBoundingClientRect();
          return { kind: s.className, left: b.left - box.left, w: b.width, tip: s.title };
        }),
        now: (() => { const n = r.querySelector('.now'); const b = n.getBoundingClientRect();
          return { center: b.left + b.width / 2 - box.left, tip: n.title }; })(),
      };
    });
    assert.equal(row.height, 30);
    const near = (a, b) => Math.abs(a - b) < 0.6;
    assert.ok(near(row.segs[0].left, row.width * 32400 / 86400));
    assert.ok(near(row.segs[0].w, row.width * 1800 / 86400));
    assert.equal(row.segs[2].w, 2);
    assert.deepEqual(row.segs.map((s) => s.kind), ['seg focus', 'seg break', 'seg idle', 'seg focus']);
    assert.deepEqual(row.segs.map((s) => s.tip), [
      'Фокус 09:00–09:30 · 30 мин', 'Отдых 09:30–09:35 · 5 мин', 'Простой 12:00–12:00 · <1 мин',
      'Фокус 23:53–24:00 · 7 мин']);
    assert.ok(near(row.now.center, row.width * 52200 / 86400));
    assert.equal(row.now.tip, 'Сейчас 14:30');
    assert.deepEqual(await texts(page, '.ticks span'), ['0', '2', '4', '6', '8', '10', '12', '14', '16', '18', '20', '22', '24']);

    await tab(page, '7 дней');
    assert.deepEqual(await texts(page, '.ticks span'), ['0', '3', '6', '9', '12', '15', '18', '21', '24']);
    const heights = await page.$$eval('.drow', (rs) => rs.map((r) => r.getBoundingClientRect().height));
    assert.deepEqual(heights, [14, 14, 14, 14, 14, 14, 14]);
    assert.deepEqual(await texts(page, '.dlabel.today'), ['Пт 7']);
    assert.equal(await page.$$eval('.now', (n) => n.length), 1);
    await tab(page, '30 дней');
    assert.equal(await page.$eval('.drow', (r) => r.getBoundingClientRect().height), 8);
    await page.close();
  });
});

describe('span kinds', () => {
  // [kind, tooltip name]: a kind the page has no name for is shown as it comes.
  const cases = [['focus', 'Фокус'], ['break', 'Отдых'], ['idle', 'Простой'], ['pause', 'pause'],
    ['toString', 'toString'], ['constructor', 'constructor'], ['__proto__', '__proto__']];
  test('tooltips name each kind; unknown kinds add to no legend sum', async () => {
    const spans = cases.map(([kind], i) => ({ date: TODAY, kind, start: 3600 * i, end: 3600 * i + 120 }));
    const page = await openStats(report({ spans }));
    assert.deepEqual(await page.$$eval('.seg', (s) => s.map((e) => e.title)),
      cases.map(([, name], i) => `${name} ${String(i).padStart(2, '0')}:00–${String(i).padStart(2, '0')}:02 · 2 мин`));
    assert.deepEqual(await texts(page, '#legend span'), ['Фокус 2 мин', 'Отдых 2 мин', 'Простой 2 мин']);
    assert.deepEqual(page.nk.errors, []);
    await page.close();
  });
});

describe('reversed spans', () => {
  test('a span ending before its start is 2 px wide, lasts <1 мин and lowers no sum', async () => {
    const page = await openStats(report({
      spans: [
        { date: TODAY, kind: 'focus', start: 36000, end: 37800 },
        { date: TODAY, kind: 'focus', start: 40000, end: 30000 },
        { date: TODAY, kind: 'idle', start: 50000, end: 49000 },
      ],
    }));
    assert.deepEqual(await texts(page, '#legend span'), ['Фокус 30 мин', 'Отдых <1 мин']);
    const segs = await page.$$eval('.seg', (s) => s.map((e) => [e.getBoundingClientRect().width, e.title]));
    assert.deepEqual(segs.slice(1), [[2, 'Фокус 11:07–08:20 · <1 мин'], [2, 'Простой 13:53–13:37 · <1 мин']]);
    assert.equal((await texts(page, '.card .v'))[2], '0 мин');
    await page.close();
  });
});

describe('applications', () => {
  test('grouped, ordered with stable ties, 12 and 8 at most, IDLE dim and never the top', async () => {
    const usage = [];
    for (let i = 1; i <= 13; i++) usage.push({ date: TODAY, app: 'App' + i, title: '', secs: i === 13 ? 50 : 100 });
    for (let i = 1; i <= 9; i++) usage.push({ date: TODAY, app: 'App2', title: 'T' + i, secs: 10 * i });
    usage.push({ date: TODAY, app: IDLE, title: '', secs: 1000 });
    usage.push({ date: addDays(TODAY, -1), app: 'Yesterday', title: '', secs: 99999 });
    const page = await openStats(report({ usage }));
    const names = await texts(page, '.aname');
    assert.equal(names.length, 12);
    assert.deepEqual(names.slice(0, 4), [IDLE, 'App2', 'App1', 'App3']);
    assert.ok(!names.includes('App13') && !names.includes('Yesterday'));
    assert.deepEqual(await texts(page, '.card .v').then((v) => v[3]), 'App2');
    // tracked = 12·100 + 50 + 450 + 1000 = 2700 s
    assert.equal((await texts(page, '.atime'))[1], '9 мин · 20%');
    const fills = await page.$$eval('.fill', (fs) => fs.map((f) => ({ w: f.style.width, dim: f.classList.contains('dim') })));
    assert.ok(Math.abs(parseFloat(fills[0].w) - (1000 / 2700) * 100) < 1e-4 && fills[0].dim);
    assert.equal(fills[1].dim, false);

    const app2 = page.locator('details').nth(1);
    assert.equal(await app2.locator('.titles').isVisible(), false);
    await app2.locator('summary').click();
    assert.deepEqual(await app2.locator('.titles .t').allTextContents(), ['T9', 'T8', 'T7', 'T6', 'T5', 'T4', 'T3', 'T2']);
    assert.equal(await page.locator('details').nth(2).locator('.arr').textContent(), '');
    assert.equal(await app2.locator('.arr').textContent(), '\u203A');
    // A render closes the rows again.
    await tab(page, 'Сегодня');
    assert.equal(await page.locator('details[open]').count(), 0);
    await page.close();
  });

  test('only idle usage: no top application, IDLE still listed', async () => {
    const page = await openStats(report({ usage: [{ date: TODAY, app: IDLE, title: '', secs: 300 }] }));
    assert.deepEqual((await texts(page, '.card .v'))[3], '—');
    assert.deepEqual((await texts(page, '.card .s'))[3], 'нет данных');
    assert.deepEqual(await texts(page, '.aname'), [IDLE]);
    assert.equal(await page.$eval('.fill', (f) => f.classList.contains('dim')), true);
    await page.close();
  });
});

describe('today\'s intervals', () => {
  test('latest first, no applications, idle only when not zero', async () => {
    const page = await openStats(week());
    const items = await page.$$eval('#recs li.rec', (lis) => lis.map((li) => ({
      times: li.querySelector('.times').textContent, what: li.querySelector('.what').textContent,
      idle: li.querySelector('.ridle').textContent, tip: li.querySelector('.ridle').title,
      dim: [...li.querySelectorAll('.what .d')].map((d) => d.textContent),
    })));
    assert.deepEqual(items, [
      { times: '11:00 – 11:50', what: 'Terminal 50 мин', idle: '', tip: '', dim: ['50 мин'] },
      { times: '10:00 – 10:25', what: 'без данных об окнах', idle: 'простой 2 мин', tip: 'Фокус стоял на паузе без ввода', dim: [] },
      { times: '09:00 – 09:25', what: 'Xcode 20 мин · Safari 5 мин', idle: '', tip: '', dim: ['20 мин', '5 мин'] },
    ]);
    await page.close();
  });

  test('a record without apps and a report without spans still draw', async () => {
    const data = report({ records: [rec(TODAY, '09:00', '09:25', 25)] });
    delete data.spans;
    const page = await openStats(data);
    assert.deepEqual(await texts(page, '#recs .what'), ['без данных об окнах']);
    assert.deepEqual(await texts(page, '#legend span'), ['Фокус <1 мин', 'Отдых <1 мин']);
    assert.deepEqual(page.nk.errors, []);
    await page.close();
  });
});

describe('screen-recording note', () => {
  const cases = [[true, false], [false, true], [null, true]];
  for (const [access, shown] of cases) {
    test(`screenAccess ${access} → note ${shown ? 'shown' : 'hidden'} after every render`, async () => {
      const page = await openStats(report({ screenAccess: access }));
      for (const t of ['Сегодня', '7 дней', '30 дней']) {
        await tab(page, t);
        assert.equal(await visible(page, '#note'), shown);
      }
      if (shown) {
        await page.getByRole('button', { name: 'Открыть настройки' }).click();
        assert.deepEqual(await page.nk.take(), ['screen']);
      }
      await page.close();
    });
  }
});

describe('messages', () => {
  test('"refresh" every 10 s and on becoming visible', async () => {
    const page = await openStats(report());
    await page.clock.runFor(9999);
    assert.deepEqual(await page.nk.take(), []);
    await page.clock.runFor(1);
    assert.deepEqual(await page.nk.take(), ['refresh']);
    await page.clock.runFor(20000);
    assert.deepEqual(await page.nk.take(), ['refresh', 'refresh']);
    const setVisibility = (state) => page.evaluate((s) => {
      Object.defineProperty(document, 'visibilityState', { value: s, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, state);
    await setVisibility('hidden');
    assert.deepEqual(await page.nk.take(), []);
    await setVisibility('visible');
    assert.deepEqual(await page.nk.take(), ['refresh']);
    await page.close();
  });

  test('header band: triple click gives drag, zoom, drag; not on tabs, below the header or other buttons', async () => {
    const page = await openStats(week());
    const head = await page.$eval('#head', (h) => h.getBoundingClientRect().toJSON());
    await page.mouse.move(40, 8);
    for (let c = 1; c <= 3; c++) { await page.mouse.down({ clickCount: c }); await page.mouse.up({ clickCount: c }); }
    assert.deepEqual(await page.nk.take(), ['drag', 'zoom', 'drag']);
    await page.mouse.click(40, Math.floor(head.bottom));
    assert.deepEqual(await page.nk.take(), ['drag']);
    await page.mouse.click(40, Math.ceil(head.bottom) + 1);
    await page.mouse.click(40, 8, { button: 'right' });
    await page.getByRole('button', { name: '7 дней' }).click();
    assert.deepEqual(await page.nk.take(), []);
    // Scrolled down by 30 px, the band shrinks by as much.
    await page.setViewportSize({ width: 760, height: 300 });
    await page.evaluate(() => window.scrollTo(0, 30));
    await page.mouse.click(40, head.bottom - 25);
    assert.deepEqual(await page.nk.take(), []);
    await page.mouse.click(40, head.bottom - 35);
    assert.deepEqual(await page.nk.take(), ['drag']);
    await page.close();
  });

  test('"close" on Escape, Command-W and Command-Ц; other keys post nothing', async () => {
    const page = await openStats(report());
    await page.keyboard.press('Escape');
    await page.keyboard.press('Meta+w');
    await commandKey(page, 'ц');
    await page.keyboard.press('w');
    await page.keyboard.press('Control+w');
    assert.deepEqual(await page.nk.take(), ['close', 'close', 'close']);
    await page.close();
  });
});

describe('updates', () => {
  test('window.update keeps the view and redraws', async () => {
    const page = await openStats(report());
    await tab(page, '7 дней');
    const next = report({ records: [rec(TODAY, '09:00', '09:25', 25, [])] });
    await page.evaluate((t) => window.update && window.update(JSON.parse(t)), reportText(next));
    assert.deepEqual(await page.$$eval('.tabs .sel', (b) => b.map((x) => x.textContent)), ['7 дней']);
    assert.equal((await texts(page, '.card .v'))[0], '1');
    assert.equal((await texts(page, '.dlabel')).length, 7);
    await page.close();
  });

  test('"{}" leaves only the fixed parts; keys and refresh work; a full update then draws everything', async () => {
    const page = await openStats('{}');
    assert.deepEqual(await texts(page, '.card'), []);
    assert.deepEqual(await texts(page, '#chart .col'), []);
    assert.deepEqual(await texts(page, '#legend span'), []);
    assert.equal(await text(page, '#chart-title'), 'Часы фокуса по дням');
    assert.equal(await text(page, '#days-title'), 'День по часам');
    assert.ok(await visible(page, '#recs-sec'));
    assert.equal(await visible(page, '#note'), false);
    assert.deepEqual(await page.$$eval('.tabs .sel', (b) => b.map((x) => x.textContent)), ['Сегодня']);
    await page.keyboard.press('Escape');
    await page.mouse.click(40, 8);
    await page.clock.runFor(10000);
    assert.deepEqual(await page.nk.take(), ['close', 'drag', 'refresh']);

    await page.evaluate((t) => window.update(JSON.parse(t)), reportText(week()));
    assert.equal((await texts(page, '.card')).length, 4);
    assert.equal((await texts(page, '#recs li.rec')).length, 3);
    assert.ok(await visible(page, '#note'));
    await page.close();
  });
});

describe('untrusted texts', () => {
  test('markup in names and titles appears as typed and runs nothing', async () => {
    const evil = '<img src=x onerror="window.webkit.messageHandlers.nk.postMessage(\'pwned\')">';
    const data = report({
      usage: [
        { date: TODAY, app: evil, title: '</script><script>window.webkit.messageHandlers.nk.postMessage("pwned")</script>', secs: 600 },
        { date: TODAY, app: 'Tom &amp; Jerry "<b>"', title: 'a &amp; b', secs: 300 },
      ],
      records: [rec(TODAY, '09:00', '09:25', 25, [{ app: evil, secs: 600 }, { app: '</script>&amp;', secs: 60 }])],
    });
    const json = reportText(data);
    assert.ok(json.includes('<\\/script>'));
    const page = await openStats(json);
    await page.locator('details').first().locator('summary').click();
    await page.locator('details').nth(1).locator('summary').click();
    assert.deepEqual(await texts(page, '.aname'), [evil, 'Tom &amp; Jerry "<b>"']);
    assert.deepEqual(await texts(page, '.titles .t'),
      ['</script><script>window.webkit.messageHandlers.nk.postMessage("pwned")</script>', 'a &amp; b']);
    assert.equal((await texts(page, '.card .v'))[3], evil);
    assert.equal(await text(page, '#recs .what'), `${evil} 10 мин · </script>&amp; 1 мин`);
    assert.equal(await page.$$eval('img, b, script', (e) => e.length), 1);
    await page.waitForTimeout(100);
    assert.deepEqual(await page.nk.messages(), []);
    assert.deepEqual(page.nk.errors, []);
    await page.close();
  });
});

describe('other report texts', () => {
  // Dates, weekdays and the records' times come from the data file too: they also go in as text.
  test('markup in weekdays, record times and span kinds appears as typed', async () => {
    const evil = '<img src=x onerror="window.webkit.messageHandlers.nk.postMessage(\'pwned\')">';
    const data = report({
      records: [rec(TODAY, evil, '<b>09:25</b>', 25, [])],
      spans: [{ date: TODAY, kind: evil, start: 100, end: 200 }],
    });
    data.days[29].weekday = '<i>Пт</i>';
    const page = await openStats(reportText(data));
    assert.equal(await text(page, '#recs .times'), `${evil} – <b>09:25</b>`);
    assert.equal((await texts(page, '#chart-labels div'))[6], '<i>Пт</i> 7');
    assert.match(await page.$eval('.seg', (e) => e.title), /^<img src=x/);
    await tab(page, '7 дней');
    assert.equal((await texts(page, '.dlabel'))[6], '<i>Пт</i> 7');
    assert.equal(await page.$$eval('img, b, i', (e) => e.length), 0);
    await page.clock.runFor(1);
    assert.deepEqual(await page.nk.messages(), []);
    assert.deepEqual(page.nk.errors, []);
    await page.close();
  });
});

describe('page text', () => {
  test('one placeholder, no outside resources', () => {
    const html = pageText('stats.html');
    assert.equal(html.split('__DATA__').length, 2);
    assert.match(html, /<html lang="ru">/);
    assert.doesNotMatch(html, /\b(src|href)\s*=|url\(|@import/);
  });
});

describe('screenshots', () => {
  for (const scheme of ['dark', 'light']) {
    test(`${scheme}: each view`, async () => {
      const page = await openStats(week(), { colorScheme: scheme });
      const bg = await page.evaluate(() => [getComputedStyle(document.documentElement).backgroundColor,
        getComputedStyle(document.body).backgroundColor]);
      assert.deepEqual(bg, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
      const fg = await page.evaluate(() => getComputedStyle(document.body).color);
      assert.equal(fg, scheme === 'dark' ? 'rgba(255, 255, 255, 0.92)' : 'rgba(0, 0, 0, 0.86)');
      for (const [label, file] of [['Сегодня', 'today'], ['7 дней', '7'], ['30 дней', '30']]) {
        await tab(page, label);
        await screenshot(page, `stats-${file}-${scheme}.png`, scheme);
      }
      await page.close();
    });
  }
});
