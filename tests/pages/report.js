// Statistics reports shaped as the program writes them: 30 day summaries ending today, raw usage,
// records and spans, and every "</" written "<\/".
'use strict';

const WEEKDAYS = ['Вс', 'Пн', 'Вт', 'Ср', 'Чт', 'Пт', 'Сб'];
const TODAY = '2025-03-07';

function addDays(date, n) {
  const t = new Date(date + 'T00:00:00Z');
  t.setUTCDate(t.getUTCDate() + n);
  return t.toISOString().slice(0, 10);
}

// parts: { today, screenAccess, usage, records, spans } (all optional).
function report(parts = {}) {
  const today = parts.today || TODAY;
  const usage = parts.usage || [];
  const records = parts.records || [];
  const spans = parts.spans || [];
  const days = [];
  for (let i = 29; i >= 0; i--) {
    const date = addDays(today, -i);
    const mine = records.filter((r) => r.date === date);
    days.push({
      date,
      weekday: WEEKDAYS[new Date(date + 'T00:00:00Z').getUTCDay()],
      day: Number(date.slice(8)),
      count: mine.length,
      minutes: mine.reduce((a, r) => a + r.minutes, 0),
      idle: spans.filter((s) => s.date === date && s.kind === 'idle')
        .reduce((a, s) => a + Math.max(0, s.end - s.start), 0),
    });
  }
  const out = {
    today,
    screenAccess: parts.screenAccess === undefined ? true : parts.screenAccess,
    focusMin: 25, days, usage, records, spans,
  };
  if (parts.screenAccess === null) delete out.screenAccess;
  return out;
}

function reportText(obj) {
  return JSON.stringify(obj).split('</').join('<\\/');
}

// A record of `minutes` ending on `date`; only the fields the page reads matter.
function rec(date, start, end, minutes, apps, idle) {
  const r = { date, start, end, minutes, idle_secs: idle || 0 };
  if (apps !== undefined) r.apps = apps;
  return r;
}

module.exports = { report, reportText, rec, addDays, TODAY };
