-- A database as the program left it at version 4: projects without numbers.
CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  created_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE TABLE tasks (id TEXT PRIMARY KEY, project_id TEXT NOT NULL REFERENCES projects(id), title TEXT NOT NULL,
  details TEXT, priority TEXT NOT NULL DEFAULT 'normal', status TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL DEFAULT (datetime('now')), completed_at TEXT, due_date TEXT);
CREATE TABLE reminders_announced (task_id TEXT NOT NULL, fire_at TEXT NOT NULL,
  announced_at TEXT NOT NULL DEFAULT (datetime('now')), PRIMARY KEY (task_id, fire_at));
CREATE TABLE captures (id TEXT PRIMARY KEY, transcript TEXT NOT NULL, clip_text TEXT,
  had_image INTEGER NOT NULL DEFAULT 0, summary TEXT, stt_ms INTEGER, llm_ms INTEGER, db_ms INTEGER,
  total_ms INTEGER, created_at TEXT NOT NULL DEFAULT (datetime('now')),
  had_screenshot INTEGER NOT NULL DEFAULT 0, actions_json TEXT, answers_json TEXT);
CREATE TABLE attachments (id TEXT PRIMARY KEY, task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  filename TEXT NOT NULL, mime TEXT NOT NULL, bytes BLOB NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')));
CREATE INDEX idx_attachments_task ON attachments(task_id);

INSERT INTO projects (id, name) VALUES ('p1', 'beta'), ('p2', 'Alpha'), ('p3', 'gamma');
INSERT INTO tasks (id, project_id, title, due_date) VALUES ('t1', 'p1', 'Write the report', '2025-01-02');
INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES ('a1', 't1', 'scan.png', 'image/png', x'89504e47');
INSERT INTO captures (id, transcript, actions_json) VALUES ('c1', 'write the report', '[]');
PRAGMA user_version = 4;
