// The settings page model as the program writes it: five fields, each with its allowed stops,
// their texts and the optional labels under the ruler.
'use strict';

function unitWord(n) {
  const h = n % 100, t = n % 10;
  if (h >= 11 && h <= 14) return 'нувеларов';
  if (t === 1) return 'нувелар';
  if (t >= 2 && t <= 4) return 'нувелара';
  return 'нувеларов';
}

function range(from, to, step) {
  const out = [];
  for (let v = from; v <= to; v += step) out.push(v);
  return out;
}

const FIELDS = [
  { id: 'focus', title: 'Фокус', choices: range(5, 120, 5), text: (v) => `${v} мин`,
    label: (v) => (v % 30 === 0 ? String(v) : null) },
  { id: 'short_break', title: 'Перерыв', choices: range(1, 30, 1), text: (v) => `${v} мин`,
    label: (v) => (v % 5 === 0 ? String(v) : null) },
  { id: 'long_break', title: 'Длинный перерыв', choices: range(5, 60, 5), text: (v) => `${v} мин`,
    label: (v) => (v % 15 === 0 ? String(v) : null) },
  { id: 'long_every', title: 'Частота длинного перерыва', choices: range(2, 8, 1),
    text: (v) => `каждые ${v} ${unitWord(v)}`, label: (v) => (v % 2 === 0 ? String(v) : null) },
  { id: 'idle_pause', title: 'Пауза при простое', choices: [0, 20, 30, 40, 60, 90, 120, 180, 300, 600],
    text: (n) => (n === 0 ? 'выключено' : n < 60 ? `через ${n} с`
      : n % 60 === 0 ? `через ${n / 60} мин` : `через ${(n / 60).toFixed(1).replace('.', ',')} мин`),
    label: (v) => ({ 0: 'выкл', 30: '30 с', 60: '1 мин', 120: '2 мин', 600: '10 мин' }[v] || null) },
];

const DEFAULTS = { focus: 25, short_break: 5, long_break: 15, long_every: 4, idle_pause: 40 };

// Members in ascending key order, as the program writes them.
function settingsPage(values = {}) {
  const v = { ...DEFAULTS, ...values };
  return {
    fields: FIELDS.map((f) => ({
      id: f.id,
      stops: f.choices.map((c) => ({ label: f.label(c), text: f.text(c), v: c })),
      text: f.text(v[f.id]),
      title: f.title,
      value: v[f.id],
    })),
  };
}

module.exports = { settingsPage, FIELDS };
