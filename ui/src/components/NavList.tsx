import {
  DndContext,
  KeyboardSensor,
  PointerSensor,
  closestCenter,
  useSensor,
  useSensors,
  type DragEndEvent,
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
import { HelpButton } from "./HelpButton";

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
    }),
  );

  const onDragEnd = ({ active, over }: DragEndEvent) => {
    if (!over || !isPageId(active.id) || !isPageId(over.id)) return;
    if (active.id === over.id) return;
    setOrder(moveNavItem(shown, active.id, over.id));
  };

  return (
    <nav aria-label="页面导航" className="flex-1 overflow-y-auto px-2">
      <DndContext
        sensors={sensors}
        collisionDetection={closestCenter}
        onDragEnd={onDragEnd}
      >
        <SortableContext items={shown} strategy={verticalListSortingStrategy}>
          <ul className="space-y-0.5">
            {shown.map((id) => (
              <NavItem
                key={id}
                id={id}
                active={id === page}
                onSelect={onSelect}
              />
            ))}
          </ul>
        </SortableContext>
      </DndContext>
    </nav>
  );
}

function NavItem({
  id,
  active,
  onSelect,
}: {
  id: PageId;
  active: boolean;
  onSelect: (page: PageId) => void;
}) {
  const {
    attributes,
    listeners,
    setNodeRef,
    setActivatorNodeRef,
    transform,
    transition,
    isDragging,
  } = useSortable({ id });
  const Icon = ICONS[id];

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
      <button
        type="button"
        ref={setActivatorNodeRef}
        title="拖动调整菜单顺序"
        aria-label={`拖动调整菜单顺序：${LABELS[id]}`}
        className="cursor-grab touch-none px-1 py-2 text-slate-300 opacity-0 group-hover:opacity-100 focus:opacity-100 active:cursor-grabbing dark:text-slate-600"
        {...attributes}
        {...listeners}
      >
        <GripVertical size={14} aria-hidden />
      </button>
      <button
        type="button"
        aria-current={active ? "page" : undefined}
        onClick={() => onSelect(id)}
        className="flex min-w-0 flex-1 items-center gap-2 py-2 pr-1 text-left text-sm font-medium"
      >
        <Icon size={16} aria-hidden />
        <span className="truncate">{LABELS[id]}</span>
      </button>
      {active && <HelpButton page={id} />}
    </li>
  );
}
