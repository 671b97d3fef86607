// Run before the page tests: without their npm packages they would only say "Cannot find module".
const { devDependencies } = require('./package.json');

const missing = Object.keys(devDependencies).filter((name) => {
  try {
    require.resolve(name);
    return false;
  } catch {
    return true;
  }
});
if (missing.length > 0) {
  console.error(`The page tests need their npm packages (missing: ${missing.join(', ')}). ` +
                `Run \`npm ci\` in ${__dirname}, or scripts/setup, which does it.`);
  process.exit(1);
}
