// The ZNX steps of the workspace: creating a tab from a template, starting to
// fill in a form, loading values into it, saving it as a filled-in form, and
// the signature check before an ordinary save.
import type * as bridge from '../bridge';
import type { Tab } from '../workspace/tabs';
import { makeTab } from '../workspace/tabs';
import type { ToastKind } from '../workspace/toast.svelte';
import type { Workspace } from '../workspace/workspace.svelte';
import { fillTabTitle, signedAtText } from './forms';

export type ZnxShell = Pick<
  typeof bridge,
  | 'ZNXSignatureState'
  | 'ZNXRemoveSignature'
  | 'ZNXFormRefOf'
  | 'ZNXIsFormRecord'
  | 'ZNXFillForm'
  | 'SaveFilledForm'
  | 'LoadFormValues'
  | 'GetFileTitle'
  | 'GetParentDir'
  | 'AddPathToWhitelist'
>;

export interface ZnxFlowEnv {
  shell: ZnxShell;
  ws: Workspace;
  t(key: string, ...args: unknown[]): string;
  locale(): string;
  toast(text: string, durationMs?: number, kind?: ToastKind): void;
  /** Asks a yes/no question; true for the confirm button. */
  confirm(title: string, message: string, confirmLabel: string): Promise<boolean>;
  /** The name of the person filling in forms. */
  filledBy(): string;
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export class ZnxFlows {
  readonly #env: ZnxFlowEnv;

  constructor(env: ZnxFlowEnv) {
    this.#env = env;
  }

  /** A new, unsaved tab with a rendered template; it becomes the active tab. */
  createFromTemplate(content: string, fileName: string): void {
    const { ws, t } = this.#env;
    ws.addTab(makeTab({ title: fileName || t('untitled'), content, isDirty: true }));
  }

  /**
   * The text to save, or null when the user keeps the signature: a signed
   * document whose signature no longer matches loses it only when confirmed.
   */
  async checkSignatureBeforeSave(_tab: Tab, content: string): Promise<string | null> {
    const { shell, t } = this.#env;
    const state = await shell.ZNXSignatureState(content);
    if (!state.signed || state.intact) return content;
    const when = signedAtText(state.signedAt, this.#env.locale());
    const confirmed = await this.#env.confirm(
      t('signatureDropTitle'),
      t('signatureDropBody', state.signedBy || '?', when || '?'),
      t('signatureDropConfirm'),
    );
    if (!confirmed) return null;
    return shell.ZNXRemoveSignature(content);
  }

  /** The fill-in button: the form panel of the active tab, or a new tab to fill in. */
  async startFill(): Promise<void> {
    const { ws, shell, t } = this.#env;
    const tab = ws.activeTab;
    if (!tab) return;
    ws.previewMode = 'html';
    if (tab.form) {
      tab.form.hidden = false;
      return;
    }
    const text = tab.content;
    const ref = await shell.ZNXFormRefOf(text);
    // A saved record is filled in further where it is.
    if (tab.path !== undefined && (await shell.ZNXIsFormRecord(text))) {
      tab.form = { ref, hidden: false };
      return;
    }
    const copy = makeTab({ title: fillTabTitle(tab.title, t('untitled'), t('formFillTab')), content: text });
    copy.form = { ref, hidden: false };
    ws.addTab(copy);
  }

  /** Values from a JSON file the user picks, applied to the active tab. */
  async loadValues(): Promise<void> {
    const { ws, shell, t, toast } = this.#env;
    const tab = ws.activeTab;
    if (!tab) return;
    try {
      const values = await shell.LoadFormValues();
      if (!values) return;
      const text = await shell.ZNXFillForm(tab.content, values);
      tab.content = text;
      tab.isDirty = true;
      toast(t('formFillLoaded', Object.keys(values).length), 2500);
    } catch (error) {
      toast(messageOf(error), 6000, 'error');
    }
  }

  /**
   * Saves a form tab as a filled-in form: never over the blank form, always a
   * new record for save as and for the first save.
   */
  async saveForm(tab: Tab, asNew: boolean): Promise<void> {
    const { ws, shell, t, toast } = this.#env;
    const form = tab.form;
    if (!form) return;
    const name = this.#env.filledBy().trim();
    if (!name) {
      toast(t('formFillByMissing'), 4000, 'error');
      return;
    }
    const content = tab.content;
    try {
      const result = await shell.SaveFilledForm(content, form.ref, name, asNew ? '' : (tab.path ?? ''));
      if (!result) return;
      tab.path = result.path;
      tab.title = await shell.GetFileTitle(result.path);
      // Edits made while the record was written stay, and stay unsaved.
      if (tab.content === content) {
        tab.content = result.content;
        tab.isDirty = false;
        // The recovery journal lets go of a text that is safe on disk now.
        ws.observer.saved(tab, tab.content);
      }
      void this.#allowFolderOf(result.path);
      toast(t('formFillSaved', result.path), 3000);
      void ws.sendMenuLabels();
    } catch (error) {
      toast(messageOf(error), 7000, 'error');
    }
  }

  async #allowFolderOf(path: string): Promise<void> {
    const { shell } = this.#env;
    try {
      const folder = await shell.GetParentDir(path);
      if (folder) await shell.AddPathToWhitelist(folder);
    } catch (error) {
      console.error('allowing the folder of', path, 'failed:', error);
    }
  }
}
