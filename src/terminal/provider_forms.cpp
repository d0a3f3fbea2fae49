/*
 * Describes each agent program's option form as data and writes it out as JSON. The builders at
 * the top make one field each; a form function pushes them into a new vector in display order and
 * closes with add_common. provider_specs takes ids, finds each one's row through parse_provider,
 * calls the form function the row points to, and the to_json overloads then nest options in fields
 * and fields in specs. No state is kept: each call builds its fields afresh and the caller owns
 * them.
 */
#include "terminal/provider_forms.hpp"

#include "terminal/provider.hpp"

namespace varnolt {
namespace {

// Field builders: each kind sets only the members that differ from a plain field.
FieldSpec plain(std::string key, std::string label, std::string help, std::string kind) {
  // The other builders start from here, so a member they do not set keeps the default FieldSpec
  // gives it.
  FieldSpec f;
  f.key = std::move(key);
  f.label = std::move(label);
  f.help = std::move(help);
  f.kind = std::move(kind);
  return f;
}

FieldSpec text(std::string key, std::string label, std::string flag, std::string placeholder, std::string help) {
  // emit is left at its default. A field that needs another sets it through back() just after its
  // push, as the model of vibe_form does.
  FieldSpec f = plain(std::move(key), std::move(label), std::move(help), "text");
  f.flag = std::move(flag);
  f.placeholder = std::move(placeholder);
  return f;
}

FieldSpec list(std::string key, std::string label, std::string flag, std::string emit, std::string placeholder,
               std::string help) {
  // emit is a parameter because the forms need two ways for lists: "comma" for Claude's two tool
  // lists, "repeat" for the others.
  FieldSpec f = plain(std::move(key), std::move(label), std::move(help), "list");
  f.flag = std::move(flag);
  f.emit = std::move(emit);
  f.placeholder = std::move(placeholder);
  return f;
}

// An enum is dangerous exactly when one of its choices is.
FieldSpec choice(std::string key, std::string label, std::string flag, std::string help,
                 std::vector<OptionSpec> options) {
  FieldSpec f = plain(std::move(key), std::move(label), std::move(help), "enum");
  f.flag = std::move(flag);
  // Runs before the options are moved away on the next line, since a moved-from vector can't be
  // relied on to hold the choices. One dangerous choice is enough: Codex's approval policy has
  // on-request (false) and never (true), so the field ends up true.
  for (const auto& o : options) f.dangerous = f.dangerous || o.dangerous;
  f.options = std::move(options);
  return f;
}

FieldSpec toggle(std::string key, std::string label, std::string help, std::vector<std::string> on_args,
                 bool dangerous = false, std::optional<std::pair<std::string, std::string>> on_env = std::nullopt) {
  // Danger is told by the caller here, not worked out as in choice. A toggle may act through
  // on_args, through on_env or both; left out, on_env stays empty and reaches the page as null.
  FieldSpec f = plain(std::move(key), std::move(label), std::move(help), "toggle");
  f.on_args = std::move(on_args);
  f.on_env = std::move(on_env);
  f.dangerous = dangerous;
  return f;
}

// The two fields that close every form.
void add_common(std::vector<FieldSpec>& fields) {
  // Neither field has a flag: what the user types is itself the arguments or the KEY=value pairs,
  // one per line.
  fields.push_back(plain("extraArgs", "Arguments additionnels",
                         "Un argument par ligne, ajouté tel quel à la ligne de commande (échappatoire pour les "
                         "flags non listés).",
                         "args"));
  fields.push_back(plain("env", "Variables d'environnement",
                         "Variables d'environnement injectées dans le process du CLI (format CLE=valeur, une par "
                         "ligne).",
                         "keyval"));
}

}  // namespace

std::vector<FieldSpec> claude_form() {
  std::vector<FieldSpec> f;
  f.push_back(text("model", "Modèle", "--model", "ex : opus, sonnet, claude-opus-4-8",
                   "Modèle utilisé pour la session (alias ou nom complet). Vide = défaut du compte."));
  std::vector<OptionSpec> efforts;
  // Each word is both the value and the label. The false marks it as not dangerous, so the choice
  // built from the five is not dangerous either.
  for (const char* v : {"low", "medium", "high", "xhigh", "max"}) efforts.push_back({v, v, false});
  f.push_back(choice("effort", "Effort de raisonnement", "--effort",
                     "Niveau d'effort de raisonnement (selon le modèle).", std::move(efforts)));
  // Left empty, the program starts in a mode of its own that approves everything: the session
  // asks before editing or running unless the user chose otherwise.
  f.push_back(choice("permissionMode", "Mode de permission", "--permission-mode",
                     "Mode de départ. acceptEdits/auto/bypassPermissions auto-approuvent tout ou partie des actions.",
                     {
                         {"default", "default — demande avant édition/commande", false},
                         {"plan", "plan — lecture seule, propose sans agir", false},
                         {"acceptEdits", "acceptEdits — auto-approuve les éditions", true},
                         {"auto", "auto — auto-approuve tout (preview)", true},
                         {"dontAsk", "dontAsk — refuse tout ce qui demanderait (CI)", false},
                         {"bypassPermissions", "bypassPermissions — ignore toutes les permissions", true},
                     }));
  // back() is the permission mode only while this line directly follows its push; placed after the
  // next one, it would change the toggle instead. to_json does not write empty_value, so the page
  // is not told of this default.
  f.back().empty_value = "default";
  // The flag is spelled again as override_flag in Claude's provider row, which lists
  // --permission-mode as what it overrides. The spellings must change together, or the row no
  // longer matches what this form produces.
  f.push_back(toggle("dangerous", "Ignorer toutes les permissions (dangereux)",
                     "Équivaut à --permission-mode bypassPermissions. Le CLI exécute tout sans confirmation. À "
                     "réserver à un environnement de confiance.",
                     {"--dangerously-skip-permissions"}, true));
  f.push_back(list("addDir", "Dossiers supplémentaires", "--add-dir", "repeat", "un chemin par ligne",
                   "Répertoires supplémentaires que l'agent peut lire/éditer."));
  // The tool lists are emitted as "comma", unlike the directory and MCP lists around them, so the
  // values are meant for one flag rather than a flag each.
  f.push_back(list("allowedTools", "Outils autorisés", "--allowedTools", "comma", "ex : Edit, Read, Bash(git *)",
                   "Outils exécutés sans confirmation (un par ligne)."));
  f.push_back(list("disallowedTools", "Outils interdits", "--disallowedTools", "comma", "ex : Bash(rm *)",
                   "Règles de refus (un par ligne)."));
  f.push_back(list("mcpConfig", "Config MCP", "--mcp-config", "repeat", "chemin d'un fichier JSON MCP",
                   "Fichiers de configuration de serveurs MCP à charger (un par ligne)."));
  f.push_back(text("appendSystemPrompt", "Ajout au system prompt", "--append-system-prompt",
                   "texte ajouté au prompt système", "Texte ajouté au prompt système par défaut (sans le remplacer)."));
  f.push_back(toggle("ide", "Connexion IDE", "Tente de se connecter à un IDE détecté au démarrage.", {"--ide"}));
  f.push_back(toggle("verbose", "Verbeux", "Sortie détaillée tour par tour.", {"--verbose"}));
  add_common(f);
  return f;
}

std::vector<FieldSpec> codex_form() {
  std::vector<FieldSpec> f;
  f.push_back(text("model", "Modèle", "--model", "ex : gpt-5-codex, o4-mini",
                   "Modèle utilisé pour la session. Vide = défaut de la config."));
  f.push_back(choice("askForApproval", "Politique d'approbation", "--ask-for-approval",
                     "Quand Codex demande validation avant d'exécuter une commande.",
                     {
                         {"on-request", "on-request — demande pour sortir du sandbox", false},
                         {"never", "never — ne demande jamais", true},
                     }));
  // Only the last choice is marked dangerous, which still marks the whole field. The --sandbox
  // spelling is shared with the full-auto toggle below and with the overridden options of Codex's
  // provider row.
  f.push_back(choice("sandbox", "Sandbox", "--sandbox", "Politique d'isolation OS (fichiers/commandes/réseau).",
                     {
                         {"read-only", "read-only — lecture seule", false},
                         {"workspace-write", "workspace-write — écrit dans le workspace", false},
                         {"danger-full-access", "danger-full-access — aucun garde-fou", true},
                     }));
  // The program no longer has a flag of its own for this: the toggle passes the two settings it
  // stands for, each only where the user left that field empty.
  f.push_back(toggle("fullAuto", "Full-auto", "Auto-exécution à faible friction (= on-request + workspace-write).",
                     {"--ask-for-approval", "on-request", "--sandbox", "workspace-write"}));
  // Codex's provider row holds this flag as override_flag, with --ask-for-approval and --sandbox
  // as the options it overrides. That is what lets the help text say they are ignored, so the
  // three spellings here must stay equal to those in the row.
  f.push_back(toggle("dangerous", "Bypass approbations + sandbox (dangereux)",
                     "Désactive À LA FOIS les approbations et le sandbox. Le modèle peut tout exécuter. Exclusif "
                     "avec les options d'approbation/sandbox ci-dessus (elles seront ignorées).",
                     {"--dangerously-bypass-approvals-and-sandbox"}, true));
  f.push_back(toggle("search", "Recherche web", "Active la recherche web en direct.", {"--search"}));
  f.push_back(text("profile", "Profil de config", "--profile", "nom du profil (fichier NOM.config.toml)",
                   "Applique le profil NOM : le fichier NOM.config.toml du dossier de Codex (CODEX_HOME, "
                   "~/.codex par défaut), posé sur config.toml. Une table [profiles.NOM] dans config.toml "
                   "empêche Codex de démarrer."));
  f.push_back(
      toggle("oss", "Provider local (OSS/Ollama)", "Utilise le provider open-source local (Ollama).", {"--oss"}));
  f.push_back(list("addDir", "Dossiers supplémentaires", "--add-dir", "repeat", "un chemin par ligne",
                   "Répertoires supplémentaires accessibles en écriture."));
  f.push_back(list("config", "Overrides de config", "--config", "repeat", "ex : model_reasoning_effort=high",
                   "Surcharges TOML clé=valeur (une par ligne)."));
  add_common(f);
  return f;
}

std::vector<FieldSpec> opencode_form() {
  std::vector<FieldSpec> f;
  f.push_back(text("model", "Modèle", "--model", "ex : anthropic/claude-sonnet-4-6",
                   "Modèle au format provider/model. Vide = défaut de la config."));
  f.push_back(text("agent", "Agent", "--agent", "ex : build, plan", "Agent principal lancé au démarrage."));
  f.push_back(text("port", "Port", "--port", "ex : 4096", "Port du serveur local embarqué (vide = auto)."));
  // on_args is empty because the effect lies wholly in on_env: turned on, the toggle stands for a
  // variable and adds no argument. This is also why OpenCode's provider row has no override_flag.
  f.push_back(toggle("dangerous", "Tout auto-approuver (dangereux)",
                     "OpenCode pilote les permissions par config/env (pas de flag en TUI). Pose "
                     "OPENCODE_PERMISSION={\"*\":\"allow\"} → toutes les actions sont approuvées.",
                     {}, true, std::pair<std::string, std::string>{"OPENCODE_PERMISSION", "{\"*\":\"allow\"}"}));
  add_common(f);
  return f;
}

std::vector<FieldSpec> gemini_form() {
  std::vector<FieldSpec> f;
  f.push_back(text("model", "Modèle", "--model", "ex : gemini-2.5-pro, gemini-2.5-flash",
                   "Modèle Gemini utilisé. Vide = défaut."));
  // Gemini's form has no separate dangerous toggle: the modes that approve by themselves are
  // choices of this field, and auto_edit and yolo make choice mark it dangerous.
  f.push_back(choice("approvalMode", "Mode d'approbation", "--approval-mode",
                     "Politique de validation des appels d'outils. yolo = auto-approuve TOUT.",
                     {
                         {"default", "default — demande sur action risquée", false},
                         {"plan", "plan — planification en lecture seule", false},
                         {"auto_edit", "auto_edit — auto-approuve les éditions", true},
                         {"yolo", "yolo — auto-approuve tout (dangereux)", true},
                     }));
  // The key is the same as in Codex's form, but here it is a toggle with a bare flag and there a
  // choice with a value. A key has meaning only together with its provider.
  f.push_back(
      toggle("sandbox", "Sandbox", "Exécute les outils dans un sandbox (Docker/Podman/Seatbelt).", {"--sandbox"}));
  f.push_back(list("includeDirectories", "Dossiers inclus", "--include-directories", "repeat", "un chemin par ligne",
                   "Répertoires supplémentaires ajoutés au contexte."));
  f.push_back(list("extensions", "Extensions", "--extensions", "repeat", "nom d'extension (none = aucune)",
                   "Limite les extensions chargées (une par ligne)."));
  f.push_back(toggle("skipTrust", "Faire confiance au dossier",
                     "Ignore la confirmation de confiance du dossier de travail.", {"--skip-trust"}));
  f.push_back(toggle("debug", "Debug", "Mode verbeux / console de debug.", {"--debug"}));
  add_common(f);
  return f;
}

std::vector<FieldSpec> vibe_form() {
  std::vector<FieldSpec> f;
  // Vibe reads its model only from its configuration or from this variable.
  f.push_back(text("model", "Modèle", "VIBE_ACTIVE_MODEL", "ex : devstral-2, devstral-small-2",
                   "Modèle utilisé. Vide = défaut (devstral-2)."));
  // Turns flag from a command-line option into the name of an environment variable. It must stay
  // right after the model's push, while back() is still that field.
  f.back().emit = "env";
  // As in Gemini's form, the choices themselves carry the danger: accept-edits and auto-approve
  // are enough to mark the field.
  f.push_back(choice("agent", "Profil d'agent", "--agent",
                     "Profil d'approbation. auto-approve exécute tout sans confirmation.",
                     {
                         {"default", "default — demande avant chaque outil", false},
                         {"plan", "plan — lecture seule", false},
                         {"accept-edits", "accept-edits — auto-approuve les éditions", true},
                         {"auto-approve", "auto-approve — exécute tout (dangereux)", true},
                     }));
  f.push_back(list("addDir", "Dossiers supplémentaires", "--add-dir", "repeat", "un chemin par ligne",
                   "Répertoires supplémentaires accessibles."));
  add_common(f);
  return f;
}

// The JSON library finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the types they convert.
void to_json(Json& out, const OptionSpec& option) {
  // Replaces whatever out held, so that no earlier key survives.
  out = Json::object();
  out["value"] = option.value;
  out["label"] = option.label;
  out["dangerous"] = option.dangerous;
}

// The key names are what the page reads: on_args and on_env become onArgs and onEnv. A member
// added to FieldSpec reaches the page only once it is written here.
void to_json(Json& out, const FieldSpec& field) {
  out = Json::object();
  out["key"] = field.key;
  out["label"] = field.label;
  out["help"] = field.help;
  out["kind"] = field.kind;
  out["dangerous"] = field.dangerous;
  out["flag"] = field.flag;
  out["emit"] = field.emit;
  out["placeholder"] = field.placeholder;
  // Converts each option through the overload above; a field without options gives an empty array,
  // not null.
  out["options"] = field.options;
  out["onArgs"] = field.on_args;
  // Both branches are made Json so that the conditional has one type. OpenCode's dangerous toggle
  // gives a two-element array, name then value; a field without a variable gives null.
  out["onEnv"] = field.on_env ? Json::array({field.on_env->first, field.on_env->second}) : Json(nullptr);
}

void to_json(Json& out, const ProviderSpec& spec) {
  out = Json::object();
  out["provider"] = spec.provider;
  out["label"] = spec.label;
  // Each field goes through the FieldSpec overload, in form order.
  out["fields"] = spec.fields;
}

// Since each known form ends with the two common fields, an empty result means the id is unknown.
// The match is exact: "codex" gives the form, "Codex" gives nothing, and the error text of
// parse_provider is dropped.
std::vector<FieldSpec> provider_fields(std::string_view provider) {
  auto known = parse_provider(provider);
  return known ? provider_row(*known).form() : std::vector<FieldSpec>();
}

std::string provider_label(std::string_view provider) {
  auto known = parse_provider(provider);
  // The row holds only a view, so the label is copied into a string the caller owns.
  return known ? std::string(provider_row(*known).label) : "?";
}

// Answers one spec per id, in the order given, duplicates included. An unknown id is kept rather
// than skipped: {"codex", "foo"} gives two specs, the second with provider "foo", label "?" and no
// fields, so results can be matched to ids by position.
std::vector<ProviderSpec> provider_specs(const std::vector<std::string>& ids) {
  std::vector<ProviderSpec> specs;
  specs.reserve(ids.size());
  // The members are filled by position, so provider, label and fields must keep this order in
  // ProviderSpec.
  for (const auto& id : ids) specs.push_back({id, provider_label(id), provider_fields(id)});
  return specs;
}

}  // namespace varnolt
