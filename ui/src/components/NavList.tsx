import {
  DndContext,
  KeyboardSensor,
  PointerSensor,
  closestCenter,
  useSensor,
  useSensors,
  type Announcements,
  type DragEndEvent,
  type UniqueIdentifier,
} from "@dnd-kit/core";
import {
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import {
  CalendarClock,
  FolderKanban,
  GripVertical,
  LayoutDashboard,
  Link2,
  Settings,
  Sparkles,
  type LucideIcon,
} from "lucide-react";
import { mergeNavOrder, moveNavItem } from "../lib/navOrder";
import { PAGES, isPageId, type PageId } from "../lib/tables";
import { useNavOrderStore } from "../stores/navOrder";
import { useId, useRef, useState } from "react";
import { HelpButton } from "./HelpButton";
import { useFocusOutcome } from "./useFocusOutcome";

const ICONS: Record<PageId, LucideIcon> = {
  dashboard: LayoutDashboard,
  project: FolderKanban,
  audit: Sparkles,
  source: Link2,
  automation: CalendarClock,
  settings: Settings,
};

const LABELS = Object.fromEntries(PAGES.map((p) => [p.id, p.label])) as Record<
  PageId,
  string
>;

// Dragging starts only after a real move, so a click still selects the page.
const DRAG_DISTANCE_PX = 6;

// The keyboard moves an item from the item itself, so that the handles are
// no Tab stops of their own: Space picks it up (Enter still opens the page),
// the arrows move it, Space or Enter puts it down, Escape cancels.
const KEYBOARD_CODES = {
  start: ["Space"],
  cancel: ["Escape"],
  end: ["Space", "Enter", "Tab"],
};

const nameOf = (id: UniqueIdentifier) =>
  isPageId(id) ? LABELS[id] : String(id);

const ANNOUNCEMENTS: Announcements = {
  onDragStart: ({ active }) => `已拿起「${nameOf(active.id)}」`,
  onDragOver: ({ active, over }) =>
    over
      ? `「${nameOf(active.id)}」移到「${nameOf(over.id)}」的位置`
      : `「${nameOf(active.id)}」不在菜单内`,
  onDragEnd: ({ active, over }) =>
    over
      ? `「${nameOf(active.id)}」已放到「${nameOf(over.id)}」的位置`
      : `已放下「${nameOf(active.id)}」`,
  onDragCancel: ({ active }) => `已取消移动「${nameOf(active.id)}」`,
};

const ACCESSIBILITY = {
  screenReaderInstructions: {
    draggable:
      "按回车键打开页面；按空格键拿起，用上下方向键移动，再按空格键放下，按 Esc 取消。",
  },
  announcements: ANNOUNCEMENTS,
};

export function NavList({
  page,
  onSelect,
}: {
  page: PageId;
  onSelect: (page: PageId) => void;
}) {
  const stored = useNavOrderStore((s) => s.order);
  const setOrder = useNavOrderStore((s) => s.setOrder);
  const shown = mergeNavOrder(stored);

  const sensors = useSensors(
    useSensor(PointerSensor, {
      activationConstraint: { distance: DRAG_DISTANCE_PX },
    }),
    useSensor(KeyboardSensor, {
      coordinateGetter: sortableKeyboardCoordinates,
      keyboardCodes: KEYBOARD_CODES,
    }),
  );

  // Where a keyboard move put its item, told as that item's description as
  // it is given the focus again: orca speaks focus moves, not the drag's
  // live region.
  const [moved, setMoved] = useState<Moved | null>(null);

  const onDragEnd = ({ active, over, activatorEvent }: DragEndEvent) => {
    if (!over || !isPageId(active.id) || !isPageId(over.id)) return;
    const next =
      active.id === over.id
        ? [...shown]
        : moveNavItem(shown, active.id, over.id);
    if (activatorEvent instanceof KeyboardEvent)
      setMoved({
        id: active.id,
        text: `「${nameOf(active.id)}」在第 ${next.indexOf(active.id) + 1} 项，共 ${next.length} 项`,
      });
    if (active.id !== over.id) setOrder(next);
  };

  return (
    <nav aria-label="页面导航" className="flex-1 overflow-y-auto px-2">
      <DndContext
        sensors={sensors}
        collisionDetection={closestCenter}
        onDragEnd={onDragEnd}
        accessibility={ACCESSIBILITY}
      >
        <SortableContext items={shown} strategy={verticalListSortingStrategy}>
          <ul role="list" className="space-y-0.5">
            {shown.map((id) => (
              <NavItem
                key={id}
                id={id}
                active={id === page}
                onSelect={onSelect}
                moved={moved?.id === id ? moved : null}
              />
            ))}
          </ul>
        </SortableContext>
      </DndContext>
    </nav>
  );
}

interface Moved {
  id: PageId;
  text: string;
}

function NavItem({
  id,
  active,
  onSelect,
  moved,
}: {
  id: PageId;
  active: boolean;
  onSelect: (page: PageId) => void;
  moved: Moved | null;
}) {
  const {
    attributes,
    listeners,
    setNodeRef,
    setActivatorNodeRef,
    transform,
    transition,
    isDragging,
  } = useSortable({ id, attributes: { roleDescription: "可排序的菜单项" } });
  const Icon = ICONS[id];
  const movedId = useId();
  const button = useRef<HTMLButtonElement>(null);
  useFocusOutcome(moved, button);
  // The keys' hint is long: it describes the current page's item only, not
  // every item the focus passes on its way down the menu.
  const { "aria-describedby": hint, ...itemAttributes } = attributes;
  const described = moved ? movedId : active ? hint : undefined;

  return (
    <li
      ref={setNodeRef}
      data-page-id={id}
      style={{
        transform: CSS.Transform.toString(transform),
        transition,
      }}
      className={`group flex items-center rounded-lg ${
        active
          ? "bg-primary/10 text-primary"
          : "text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800"
      } ${isDragging ? "relative z-10 shadow-md" : ""}`}
    >
      {/* For the pointer only: the keyboard moves the item from its button. */}
      <button
        type="button"
        tabIndex={-1}
        aria-hidden
        title="拖动调整菜单顺序"
        className="cursor-grab touch-none px-1 py-2 text-slate-300 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100 active:cursor-grabbing dark:text-slate-600"
        onPointerDown={(e) => listeners?.onPointerDown?.(e)}
      >
        <GripVertical size={14} aria-hidden />
      </button>
      <button
        {...itemAttributes}
        aria-describedby={described}
        ref={(el) => {
          setActivatorNodeRef(el);
          button.current = el;
        }}
        type="button"
        aria-current={active ? "page" : undefined}
        onKeyDown={(e) => listeners?.onKeyDown?.(e)}
        onClick={() => onSelect(id)}
        className="flex min-w-0 flex-1 items-center gap-2 py-2 pr-1 text-left text-sm font-medium"
      >
        <Icon size={16} aria-hidden />
        <span className="truncate">{LABELS[id]}</span>
      </button>
      {moved && (
        <span id={movedId} className="sr-only">
          {moved.text}
        </span>
      )}
      {active && <HelpButton page={id} />}
    </li>
  );
}
