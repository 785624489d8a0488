// Every kind of page of the web module, each reached the way a user reaches it: from a fresh
// login page (prefilled with the demo account) and the buttons that lead there. Each entry is
// [name, open() -> the page's response, title].
import { press, pressButton } from './pages.mjs';

export function pageKinds(page, office) {
  const begin = async (command) => {
    await page.goto(office.url('/scripts/agendo.exe/root'));
    return pressButton(page, command);
  };
  const customer = async (number, command) => {
    await begin('Kunden');
    const shown = await press(page, `div.data input[name="Kunde"][value="${number}"]`);
    return command ? pressButton(page, command) : shown;
  };
  return [
    ['login', async () => page.goto(office.url('/scripts/agendo.exe/root')), 'Anmelden'],
    ['termine', async () => begin('Termine'), 'Termine'],
    ['neuer-termin', async () => { await begin('Termine'); return pressButton(page, 'Neuer Termin'); }, 'Neuer Termin'],
    ['kunden', async () => begin('Kunden'), 'Kunden'],
    ['adressen', async () => begin('Adressen'), 'Adressen'],
    ['kunde', async () => customer(1), 'Kunde'],
    ['dokumente', async () => customer(1, 'Dokumente'), 'Dokumente'],
    ['vertraege', async () => customer(1, 'Verträge'), 'Verträge'],
    ['vertrag', async () => {
      await customer(1, 'Verträge');
      return press(page, 'div.data input[name="Vertrag"]');
    }, 'Vertrag'],
    ['adresse-bearbeiten', async () => customer(1, 'Adresse bearbeiten'), 'Adresse'],
    ['neue-adresse', async () => begin('Neue Adresse'), 'Adresse'],
  ];
}
